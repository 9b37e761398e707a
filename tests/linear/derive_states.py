#!/usr/bin/python3
"""Derives the expected uniform states of tests/uniform_states_test.cpp
from the definitions alone, beside derive_cases.py (whose eigenvalue and
mode helpers it shares): each of the nine regimes (each production free,
held at 0 or held at its limit) solved with exact fractions of the
decimal settings and kept when the bounded production at its solution is
what the regime assumes; then, about each state, every mode of the grid
with complex eigenvalues.  Prints one C++ table row per case; the rows
in the test were pasted from its output (python3 derive_states.py).
"""
import math
from fractions import Fraction as F

from derive_cases import LINE_CELLS, eig2, matrix, sin2

REGIMES = [(s, t) for s in ("free", "zero", "limit") for t in ("free", "zero", "limit")]
HELD = {"free": "PATTERNA_HELD_FREE", "zero": "PATTERNA_HELD_ZERO", "limit": "PATTERNA_HELD_LIMIT"}

# The presets' reaction: U's constant is the knob of the sweep.
PRESET_U = ("0.08", "-0.08", None, "0.18", "0.03", "0.02")
PRESET_V = ("0.1", "0", "-0.15", "0.5", "0.06", "0.5")


def preset(constant):
    return tuple(constant if x is None else x for x in PRESET_U)


# name, dt, dx, width, height, steps, u, v, line?
CASES = [(f"presets' reaction, u.constant {c}", "0.1", "0.5", 24, 24, 10, preset(c), PRESET_V, False)
         for c in ("-0.1", "-0.075", "-0.05", "-0.02", "0.05", "0.29", "0.299999999999", "0.3", "0.35")] + [
    ("presets' reaction at the tie, on the line", "0.1", "0.5", 1, 1, 10, preset("0.3"), PRESET_V, True),
    ("singular: no decay, constant productions", "0.1", "1", 6, 5, 1,
     ("0", "0", "0.5", "1", "0", "0.2"), ("0", "0", "0.25", "1", "0", "0.1"), False),
    ("U without decay: no state holds U", "0.1", "1", 8, 6, 2,
     ("0", "0.1", "-0.05", "1", "0", "0.2"), ("0", "-0.5", "0.5", "2", "0.1", "0.3"), False),
    ("U's production exactly 0 at the free solution", "0.1", "1", 5, 5, 2,
     ("0.1", "0", "0", "1", "0.2", "0.1"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("bistable: U held at 0 and at its limit, both stable", "0.1", "1", 10, 10, 2,
     ("0.3", "0", "-0.1", "1", "0.1", "0.2"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("Turing-Hopf: a stationary mode outgrows the uniform oscillation", "0.01", "0.5", 16, 16, 5,
     ("0.7", "-1", "0.4", "10", "0.1", "0.01"), ("1.5", "-0.3", "-1", "10", "0.2", "1"), False),
    ("oscillatory: near-uniform modes grow and oscillate too, no Turing-Hopf", "0.01", "1", 20, 10, 4,
     ("0.3", "-1", "0.8", "10", "0.1", "0.1"), ("1", "0.1", "-0.9", "10", "0.2", "0.1"), False),
    ("oblong grid: modes (0, 1) and (2, 0) tie, the first is named", "0.05", "0.35", 20, 10, 5,
     PRESET_U[:2] + ("0.05",) + PRESET_U[3:], PRESET_V, False),
    ("a negative limit: U's production is held there, never at 0", "0.1", "1", 6, 4, 2,
     ("0", "0", "-0.2", "-0.5", "0.1", "0.1"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("trace of J exactly 0", "0.01", "1", 8, 8, 2,
     ("0.1", "-1", "0.9", "10", "0.1", "0.1"), ("1", "0.1", "-1", "10", "0.1", "0.1"), False),
    ("trace of J 1e-6", "0.01", "1", 8, 8, 2,
     ("0.1", "-1", "0.9", "10", "0.1", "0.1"), ("1", "0.100001", "-1", "10", "0.1", "0.1"), False),
    ("trace of J -1e-6", "0.01", "1", 8, 8, 2,
     ("0.1", "-1", "0.9", "10", "0.1", "0.1"), ("1", "0.099999", "-1", "10", "0.1", "0.1"), False),
    ("dt exactly at max_dt, two cells", "2", "1", 2, 1, 2,
     ("0", "0", "0.5", "10", "0.5", "0.25"), ("0", "0", "0.5", "10", "0.5", "0.25"), False),
    ("dt exactly at max_dt, one cell beside another along y", "2", "1", 1, 2, 2,
     ("0", "0", "0.5", "10", "0.5", "0.25"), ("0", "0", "0.5", "10", "0.5", "0.25"), False),
    ("dt exactly at max_dt, the checkerboard of 2 x 2 cells", "1.3333333333333333", "1", 2, 2, 2,
     ("0", "0", "0.5", "10", "0.5", "0.25"), ("0", "0", "0.5", "10", "0.5", "0.25"), False),
    ("dt just above max_dt, two cells", "2.0000000000000004", "1", 2, 1, 2,
     ("0", "0", "0.5", "10", "0.5", "0.25"), ("0", "0", "0.5", "10", "0.5", "0.25"), False),
]


def solve(cu, cv, seats):
    rows = []
    for seat, s, own in ((seats[0], cu, 0), (seats[1], cv, 1)):
        if seat == "free":
            row = [s[0], s[1]]
            row[own] -= s[4]
            rows.append((row, -s[2]))
        else:
            row = [F(0), F(0)]
            row[own] = s[4]
            rows.append((row, s[3] if seat == "limit" else F(0)))
    (a, b), e = rows[0]
    (c, d), f = rows[1]
    det = a * d - b * c
    if det == 0:
        return None
    return (e * d - b * f) / det, (a * f - e * c) / det


def seat_of(p, limit):
    """Where the time step's bound puts a production: the limit first (a
    production exactly at a positive limit counts as held there), then 0
    (exactly 0 counts as held), else free."""
    if limit < p or (p == limit and limit > 0):
        return "limit"
    if p <= 0:
        return "zero"
    return "free"


def states(u, v):
    cu, cv = [F(x) for x in u], [F(x) for x in v]
    found = []
    for seats in REGIMES:
        sol = solve(cu, cv, seats)
        if sol is None:
            continue
        su, sv = sol
        pu = su * cu[0] + sv * cu[1] + cu[2]
        pv = su * cv[0] + sv * cv[1] + cv[2]
        if (seat_of(pu, cu[3]), seat_of(pv, cv[3])) != seats:
            continue
        found.append((seats, su, sv))
    return found


def jacobian(u, v, seats):
    fu, fv = seats[0] == "free", seats[1] == "free"
    return [(float(u[0]) if fu else 0.0) - float(u[4]), float(u[1]) if fu else 0.0,
            float(v[0]) if fv else 0.0, (float(v[1]) if fv else 0.0) - float(v[4])]


def about(j, dt, du, dv, width, height):
    """Every mode about one state: stability, rates, bound, Euler rate."""
    lap_x = [sin2(k, width) for k in range(width)]
    lap_y = [sin2(k, height) for k in range(height)]
    max_dt, euler_rate, any_grows, stationary = math.inf, -math.inf, False, False
    pattern_rate, mode = -math.inf, (0, 0)
    for kx in range(width):
        for ky in range(height):
            lams = eig2(*matrix(j, du, dv, lap_x[kx] + lap_y[ky]))
            top = max(l.real for l in lams)
            for l in lams:
                if l.real < 0:
                    max_dt = min(max_dt, -2 * l.real / abs(l) ** 2)
                    euler_rate = max(euler_rate, (abs(1 + dt * l) ** 2 - 1) / (2 * dt))
            any_grows = any_grows or top > 0
            if (kx, ky) == (0, 0):
                uniform_rate, uniform_complex = top, lams[0].imag != 0
                continue
            stationary = stationary or (top > 0 and lams[0].imag == 0)
            if pattern_rate == -math.inf or top > pattern_rate + 1e-12 * max(1.0, abs(pattern_rate)):
                pattern_rate, mode = top, (kx, ky)
    if dt > max_dt:
        pattern = "EULER_UNSTABLE"
    elif uniform_rate > 0:
        pattern = ("TURING_HOPF" if stationary else "OSCILLATORY") if uniform_complex else "UNIFORM"
    elif any_grows:
        pattern = "TURING"
    else:
        pattern = "STABLE"
    kx, ky = mode
    wavelength = 0.0 if mode == (0, 0) else 2 / math.hypot(kx / width, ky / height)
    return dict(stable=not any_grows, pattern="PATTERNA_LINEAR_" + pattern, uniform_rate=uniform_rate,
                pattern_rate=pattern_rate, wavelength=wavelength, mode=mode, max_dt=max_dt,
                euler_rate=euler_rate)


def g(x):
    return "-kInf" if x == -math.inf else "kInf" if x == math.inf else "%.17g" % x


def main():
    for name, dt, dx, width, height, steps, u, v, line in CASES:
        if line:
            width, height = LINE_CELLS, 1
        fdt, fdx = float(dt), float(dx)
        du, dv = float(u[5]) / (fdx * fdx), float(v[5]) / (fdx * fdx)
        rows = []
        for seats, su, sv in states(u, v):
            j = jacobian(u, v, seats)
            r = about(j, fdt, du, dv, width, height)
            rows.append(((not r["stable"], su, sv), seats, su, sv, j, r))
        rows.sort(key=lambda row: row[0])
        # Where every mode's sine is exact (grids of 1 or 2 cells a side),
        # max_dt is one rounding of an exact value: the test checks its bits.
        exact = width <= 2 and height <= 2
        print('    {"%s", %s, %s, %d, %d, %d, {%s}, {%s}, %s, %s, %d, {' % (
            name, dt, dx, width if not line else 1, height if not line else 1, steps, ", ".join(u),
            ", ".join(v), "true" if line else "false", "true" if exact else "false", len(rows)))
        for _, seats, su, sv, j, r in rows:
            print('        {%s, %s, %s, %s, {%s}, %d, %s, %s, %s, %s, %d, %d, %s, %s},' % (
                HELD[seats[0]], HELD[seats[1]], g(float(su)), g(float(sv)), ", ".join(g(x) for x in j),
                r["stable"], r["pattern"], g(r["uniform_rate"]), g(r["pattern_rate"]), g(r["wavelength"]),
                r["mode"][0], r["mode"][1], g(r["max_dt"]), g(r["euler_rate"])))
        print('    }},')


if __name__ == "__main__":
    main()
