"""What the atlas takes from the rest of the package: the model (made
under the package's process-wide lock), preset reading and seeding, the
linear report and the blow-up rule."""
import dataclasses
import warnings

import patterna
from patterna import Model, Preset, StabilityWarning


# A sweep crosses the time-step bound on purpose and the class map shows
# where; the warning of each such cell would only be noise.  The filter
# covers the warnings raised from the atlas's own calls and no others.
warnings.filterwarnings("ignore", category=StabilityWarning, module=r"patterna\.atlas(\.|$)")


def open_model(settings):
    """A live Model of settings, made once no other model is live in this
    process: threads of one process take turns."""
    return Model(settings, wait=True)


def preset_from_document(document):
    """A Preset from the JSON object of a preset file."""
    return Preset.from_document(document, origin="preset")


def shipped_presets():
    return patterna.presets()


def seed_model(model, preset, seed):
    """Seeds the plane and the line exactly as the demo seeds the preset,
    with the generator started from seed."""
    model.seed_preset(preset, seed)


def _analysis(settings, line):
    try:
        return patterna.linear_analysis(settings, line=line)
    except ValueError:  # settings the analysis cannot use
        return None


def linear_report(settings, line=False):
    """The linear report as a dict of plain values, None for settings the
    analysis cannot use."""
    report = _analysis(settings, line)
    if report is None:
        return None
    fields = dataclasses.asdict(report)
    fields["jacobian"] = list(fields["jacobian"])
    return fields


def linear_pattern(settings, line=False):
    """(pattern, max_dt) of the linear report, None for settings the
    analysis cannot use."""
    report = _analysis(settings, line)
    return None if report is None else (report.pattern, report.max_dt)


def stable_states(settings, line=False):
    """How many stable uniform states the settings have, None for settings
    the analysis cannot use."""
    try:
        return sum(state.stable for state in patterna.uniform_states(settings, line=line))
    except ValueError:
        return None


def blown_up(settings, u, v):
    return patterna.blown_up(settings, u, v)


def watch(target, calls, stop):
    """Steps target by calls, or until settled with stop; the Settling."""
    from patterna import settling

    return settling.watch(target, calls, stop=stop)
