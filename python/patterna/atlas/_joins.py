"""Where the atlas meets the rest of the package: the model lock, preset
seeding, the linear report and the blow-up rule.

Each is the package's own function when the installed package has it;
the stand-in beside it does the same job the same way, so that a sweep
gives the same bits with either.
"""
import ctypes
import json
import math
import os
import tempfile
import threading

import patterna
from patterna import Model, Preset

# Held by run_cell for the life of its model, so that the threads of one
# process take turns: the library holds one model per process.
_cell_lock = threading.Lock()


def _model_waits():
    try:
        import inspect

        return "wait" in inspect.signature(Model.__init__).parameters
    except (TypeError, ValueError):
        return False


class open_model:
    """A context giving a live Model of settings, made once no other
    model of this package is live in the process."""

    def __init__(self, settings):
        self._settings = settings
        self._model = None

    def __enter__(self):
        _cell_lock.acquire()
        try:
            if _model_waits():
                self._model = Model(self._settings, wait=True)
            else:
                self._model = Model(self._settings)
        except BaseException:
            _cell_lock.release()
            raise
        return self._model

    def __exit__(self, *exception):
        try:
            self._model.close()
        finally:
            _cell_lock.release()


def preset_from_document(document):
    """A Preset from the JSON object of a preset file."""
    for name in ("from_document", "from_dict", "parse"):
        maker = getattr(Preset, name, None)
        if maker is not None:
            return maker(document)
    # Only the file reader: hand it the object as a file.
    handle, path = tempfile.mkstemp(suffix=".json", prefix="patterna-atlas-")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as stream:
            json.dump(document, stream)
        return Preset.load(path)
    finally:
        os.unlink(path)


def shipped_presets():
    """{name: path} of the presets that come with the package."""
    lister = getattr(patterna, "presets", None)
    if lister is None:
        return {}
    names = lister()
    found = {}
    for name in names:
        found[name] = name
    return found


def seed_model(model, preset, seed):
    """Seeds the model (plane or line, as preset.model says) exactly as the
    demo seeds the preset, with the generator started from seed."""
    seeder = getattr(model, "seed_preset", None)
    if seeder is not None:
        seeder(preset, seed)
        return
    _seed_like_demo(model, preset, seed)


def _seed_like_demo(model, preset, seed):
    s = preset.settings
    mode = preset.seed.get("mode", "random")
    line = preset.model == "line"
    target = model.line if line else model
    # A chosen seed makes the clock-seeded mode repeatable noise.
    target.seed(seed)
    if mode in ("random", "noise"):
        return
    # The demo's defaults for what a preset leaves out.
    size = int(preset.seed.get("size", 8))
    wave = int(preset.seed.get("wave", 0))
    u_value = float(preset.seed.get("u", 100.0)) * s.u.scale / 100.0
    v_value = float(preset.seed.get("v", 100.0)) * s.v.scale / 100.0
    u, v = target.fields()
    if line:
        k0 = (patterna.LINE_CELLS - size) // 2 if mode == "square" else 0
        inside = [k0 <= k < k0 + size for k in range(patterna.LINE_CELLS)]
        for k, flag in enumerate(inside):
            if flag:
                u[k] = u_value
                v[k] = v_value
    else:
        width, height = s.width, s.height
        for y in range(height):
            for x in range(width):
                if mode == "square":
                    x0, y0 = (width - size) // 2, (height - size) // 2
                    hit = x0 <= x < x0 + size and y0 <= y < y0 + size
                else:
                    edge = size + wave * 0.5 * (1.0 + math.sin(6.283185307179586 * y / height))
                    hit = x < edge
                if hit:
                    u[y, x] = u_value
                    v[y, x] = v_value
    target.set_fields(u, v)


_PATTERNS = ("stable", "turing", "oscillatory", "uniform", "euler_unstable")
_STATES = ("none", "interior", "clamped")
_REPORT_FIELDS = ("state", "pattern", "u", "v", "jacobian", "max_dt", "growth_per_call",
                  "wavelength", "mode_x", "mode_y", "band_min", "band_max", "growth_rate")


class _ReportRecord(ctypes.Structure):
    _fields_ = [
        ("state", ctypes.c_int32), ("pattern", ctypes.c_int32),
        ("u", ctypes.c_double), ("v", ctypes.c_double),
        ("jacobian", ctypes.c_double * 4),
        ("max_dt", ctypes.c_double), ("growth_per_call", ctypes.c_double),
        ("wavelength", ctypes.c_double),
        ("mode_x", ctypes.c_int32), ("mode_y", ctypes.c_int32),
        ("band_min", ctypes.c_double), ("band_max", ctypes.c_double),
        ("growth_rate", ctypes.c_double),
    ]


assert ctypes.sizeof(_ReportRecord) == 112


def _report_dict(report):
    fields = {name: getattr(report, name) for name in _REPORT_FIELDS}
    fields["jacobian"] = [float(x) for x in fields["jacobian"]]
    for name in ("state", "pattern"):
        value = fields[name]
        if not isinstance(value, str):
            names = _STATES if name == "state" else _PATTERNS
            value = names[value] if 0 <= value < len(names) else str(value)
        fields[name] = value
    for name in ("mode_x", "mode_y"):
        fields[name] = int(fields[name])
    for name in ("u", "v", "max_dt", "growth_per_call", "wavelength", "band_min",
                 "band_max", "growth_rate"):
        fields[name] = float(fields[name])
    return fields


_direct = None


def _direct_analysis():
    """The library's analysis functions through ctypes, or None when the
    loaded library lacks them."""
    global _direct
    if _direct is None:
        from patterna._library import ModelRecord

        try:
            handle = ctypes.CDLL(patterna.library_path())
            functions = (handle.PatternaLinearAnalysis, handle.PatternaLinearAnalysisLine)
        except (OSError, AttributeError):
            _direct = False
            return None
        for function in functions:
            function.restype = ctypes.c_int32
            function.argtypes = [ModelRecord, ctypes.POINTER(_ReportRecord)]
        _direct = functions
    return _direct or None


def linear_report(settings, line=False):
    """The linear report of the settings as a dict of plain values, or None
    when the library offers no linear analysis."""
    analysis = getattr(patterna, "linear_analysis", None)
    if analysis is not None:
        return _report_dict(analysis(settings, line=line))
    functions = _direct_analysis()
    if functions is None:
        return None
    record = _ReportRecord()
    status = functions[1 if line else 0](settings.record(), ctypes.byref(record))
    if status != 0:
        raise ValueError(f"the library refuses to analyse these settings (status {status})")
    return _report_dict(record)


def has_linear_analysis():
    return getattr(patterna, "linear_analysis", None) is not None or \
        _direct_analysis() is not None


def blown_up(settings, u, v):
    """Whether the fields have left every bound the settings allow."""
    rule = getattr(patterna, "blown_up", None)
    if rule is not None:
        return bool(rule(settings, u, v))
    import numpy as np

    bound = max(1.0, abs(settings.u.scale), abs(settings.v.scale), abs(settings.u.limit),
                abs(settings.v.limit))
    for species in (settings.u, settings.v):
        if species.decay > 0:
            bound = max(bound, abs(species.limit) / species.decay)
    bound *= 1000.0
    for field in (u, v):
        if not np.all(np.isfinite(field)) or np.any(np.abs(field) > bound):
            return True
    return False
