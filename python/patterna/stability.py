"""The warning when dt is beyond the exact explicit-Euler bound.

Each model (plane and line apart) checks its settings before it steps,
analysing them again only when their record has changed since the last
check, so that stepping costs one comparison of the settings' stamps.
"""
import warnings

from .errors import LibraryError, StabilityWarning
from .linear import analyse, uniform_states


class StabilityCheck:
    __slots__ = ("line", "_stamps", "_checked")

    def __init__(self, line):
        self.line = line
        self._stamps = None
        self._checked = None

    def check(self, settings, stacklevel=2):
        """Warns once for each new record whose dt is beyond the bound; stacklevel
        as warnings.warn counts it from here."""
        record, stamps = settings._record()
        if stamps == self._stamps:
            return
        self._stamps = stamps
        # Fields assigned their own values again make the same record.
        record = bytes(record)
        if record == self._checked:
            return
        self._checked = record
        try:
            report = analyse(settings, self.line)
        except LibraryError:  # a library without the analysis: nothing to tell
            return
        if report is None or not settings.dt > report.max_dt:
            return
        where = "the 150-cell line" if self.line else \
            f"the grid of {settings.width} x {settings.height} cells"
        warnings.warn(
            f"dt = {settings.dt!r} is beyond the explicit-Euler bound {report.max_dt!r} for "
            f"{where}: {euler_growth(settings, report, self.line)}",
            StabilityWarning, stacklevel=stacklevel)


def euler_growth(settings, report, line):
    """How fast the time step grows a mode the equations damp, in calls, from
    the euler_rate of the state the report is about."""
    try:
        rate = next((s.euler_rate for s in uniform_states(settings, line)
                     if (s.u, s.v) == (report.u, report.v)), None)
    except LibraryError:  # a 1.2 library: no rate to tell
        rate = None
    if rate is None or not rate > 0:
        return "the time step itself makes modes grow"
    calls = 1.0 / (rate * 2 * settings.steps * settings.dt)
    return (f"the time step grows a mode the equations damp by e in about {calls:.3g} calls"
            + (" (a slow drift)" if calls >= 100 else ", and the fields will blow up"))
