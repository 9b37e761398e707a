#!/usr/bin/python3
"""Derives the expected linear reports of tests/linear_analysis_test.cpp
from the definitions alone, without the library's code or its formulas:
exact rational arithmetic for the steady state, the eigenvalues of each
mode's 2 x 2 matrices from the characteristic polynomial in complex
arithmetic, the Euler factor from the eigenvalues of I + dt*M itself, the
grid's Laplacian eigenvalues from math.sin, and the continuous band by
bisection on the growth rate.  Prints one C++ table row per case; the rows
in the test were pasted from its output (python3 derive_cases.py).  With
--demo-bounds it prints the bounds and predictions that the demo's tests
check (tests/demo/theory_test.cpp).
"""
import cmath
import sys
import math
from fractions import Fraction as F

LINE_CELLS = 150

# name, dt, dx, width, height, steps, u(coefU, coefV, constant, limit, decay, diffusion), v(...), line?
CASES = [
    ("labyrinth preset", "0.1", "0.5", 128, 128, 50,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("labyrinth preset on the line", "0.1", "0.5", 1, 1, 50,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), True),
    ("labyrinth with dt just above the grid's bound", "0.1249", "0.5", 128, 128, 50,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("spots preset", "0.1", "0.5", 128, 128, 50,
     ("0.08", "-0.08", "-0.02", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("holes preset", "0.1", "0.5", 128, 128, 50,
     ("0.08", "-0.08", "0.17", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("labyrinth rates on a one-cell-wide grid", "0.1", "0.5", 1, 64, 50,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("labyrinth rates on a single cell", "0.1", "0.5", 1, 1, 50,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("labyrinth rates with dx = 2", "0.1", "2", 40, 24, 3,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("oscillatory reaction", "0.01", "1", 20, 10, 4,
     ("0.3", "-1", "0.8", "10", "0.1", "0.1"), ("1", "0.1", "-0.9", "10", "0.2", "0.1"), False),
    ("uniform growth", "0.1", "1", 8, 6, 2,
     ("0.2", "0", "-0.1", "1", "0.1", "0.3"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("stable with large decay", "0.05", "1", 16, 9, 5,
     ("0.5", "-0.2", "1", "10", "3", "0.4"), ("0.1", "0.2", "0.3", "10", "5", "0.7"), False),
    ("U held at its limit", "0.1", "1", 12, 7, 3,
     ("0", "0", "2", "1", "0.5", "0.2"), ("0.1", "0", "0", "1", "0.2", "0.3"), False),
    ("V held at zero", "0.1", "1", 10, 10, 3,
     ("0.05", "0", "0.1", "1", "0.1", "0.2"), ("-1", "0", "-0.5", "1", "0.25", "0.3"), False),
    ("U's production exactly 0 at the free solution", "0.1", "1", 5, 5, 2,
     ("0.1", "0", "0", "1", "0.2", "0.1"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("U's production exactly at its limit at the free solution", "0.1", "1", 5, 5, 2,
     ("0.25", "0", "0.25", "0.5", "0.5", "0.1"), ("0", "0", "0.1", "1", "0.1", "0.2"), False),
    ("two clamped states: U's bound is tried before V's", "0.1", "0.5", 16, 16, 5,
     ("0.2", "-0.08", "-0.02", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("singular: no decay, constant production", "0.1", "1", 6, 5, 1,
     ("0", "0", "0.5", "1", "0", "0.2"), ("0", "0", "0.25", "1", "0", "0.1"), False),
    ("singular free reaction, a production held instead", "0.1", "1", 9, 4, 2,
     ("0.2", "0.1", "0.05", "1", "0.1", "0.2"), ("0.1", "0.3", "0.1", "1", "0.2", "0.4"), False),
    ("the line's stable side of the same bound", "0.2499", "1", 1, 1, 2,
     ("0", "0", "0.5", "10", "4", "0.5"), ("0", "0", "0.5", "10", "6", "0.5"), True),
    ("Euler-unstable line with large decay", "0.26", "1", 1, 1, 2,
     ("0", "0", "0.5", "10", "4", "0.5"), ("0", "0", "0.5", "10", "6", "0.5"), True),
    ("U's production exactly at its limit in the presets' reaction: held", "0.1", "0.5", 16, 16, 5,
     ("0.08", "-0.08", "0.3", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("V's production exactly 0 in the presets' reaction: held", "0.1", "0.5", 16, 16, 5,
     ("0.08", "-0.08", "-0.075", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("oblong grid: modes (0, 1) and (2, 0) tie, the first is named", "0.05", "0.35", 20, 10, 5,
     ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02"), ("0.1", "0", "-0.15", "0.5", "0.06", "0.5"), False),
    ("two cells, dt exactly at max_dt (the sine of pi/4 exact)", "2", "1", 2, 1, 2,
     ("0", "0", "0.5", "10", "0.5", "0.25"), ("0", "0", "0.5", "10", "0.5", "0.25"), False),
]


def seats_in_order():
    free, zero, limit = "free", "zero", "limit"
    return [(free, free), (zero, free), (limit, free), (free, zero), (free, limit),
            (zero, zero), (zero, limit), (limit, zero), (limit, limit)]


def clamp(p, limit):
    if limit < p:
        return limit
    if p < 0:
        return F(0)
    return p


def steady_state(u, v):
    """Exact: the first seat assignment whose solution of the uniform
    equations decay*c = bounded production holds."""
    cu, cv = [F(x) for x in u], [F(x) for x in v]
    for seats in seats_in_order():
        rows = []
        for seat, s, own in ((seats[0], cu, 0), (seats[1], cv, 1)):
            coef, const, lim, dec = [s[0], s[1]], s[2], s[3], s[4]
            if seat == "free":
                row = [coef[0], coef[1]]
                row[own] -= dec
                rows.append((row, -const))
            else:
                row = [F(0), F(0)]
                row[own] = dec
                rows.append((row, lim if seat == "limit" else F(0)))
        (a, b), e = rows[0]
        (c, d), f = rows[1]
        det = a * d - b * c
        if det == 0:
            continue
        su, sv = (e * d - b * f) / det, (a * f - e * c) / det
        pu = su * cu[0] + sv * cu[1] + cu[2]
        pv = su * cv[0] + sv * cv[1] + cv[2]
        ok = True
        for seat, p, lim in ((seats[0], pu, cu[3]), (seats[1], pv, cv[3])):
            if seat == "free" and not (0 < p < lim):
                ok = False
            if seat == "limit" and clamp(p, lim) != lim:
                ok = False
            if seat == "zero" and not (clamp(p, lim) == 0 and p <= 0):
                ok = False
        # The solution must be a fixed point of the bounded reaction.
        if ok:
            assert cu[4] * su == clamp(pu, cu[3]) and cv[4] * sv == clamp(pv, cv[3])
            state = "PATTERNA_STATE_INTERIOR" if seats == ("free", "free") else "PATTERNA_STATE_CLAMPED"
            return state, su, sv, seats
    return "PATTERNA_STATE_NONE", F(0), F(0), ("free", "free")


def jacobian(u, v, seats):
    fu = seats[0] == "free"
    fv = seats[1] == "free"
    return [(float(u[0]) if fu else 0.0) - float(u[4]), float(u[1]) if fu else 0.0,
            float(v[0]) if fv else 0.0, (float(v[1]) if fv else 0.0) - float(v[4])]


def eig2(a, b, c, d):
    tr, det = a + d, a * d - b * c
    q = cmath.sqrt(tr * tr / 4 - det)
    return [tr / 2 + q, tr / 2 - q]


def sin2(k, n):
    """4 sin^2(pi k / (2n)), the undivided Laplacian's eigenvalue of mode k
    of n cells: exact where the sine's argument is a multiple of pi/4
    (0, 2 and 4), math.sin elsewhere."""
    q = F(k, 2 * n) % 1
    exact = {F(0): 0.0, F(1, 4): 2.0, F(1, 2): 4.0, F(3, 4): 2.0}
    if q in exact:
        return exact[q]
    return 4 * math.sin(math.pi * k / (2 * n)) ** 2


def matrix(j, du, dv, sigma):
    return (j[0] - sigma * du, j[1], j[2], j[3] - sigma * dv)


def derive(case):
    name, dt, dx, width, height, steps, u, v, line = case
    dt, dx = float(dt), float(dx)
    if line:
        width, height = LINE_CELLS, 1
    state, su, sv, seats = steady_state(u, v)
    j = jacobian([F(x) for x in u], [F(x) for x in v], seats)
    du, dv = float(u[5]) / (dx * dx), float(v[5]) / (dx * dx)
    lap_x = [sin2(k, width) for k in range(width)]
    lap_y = [sin2(k, height) for k in range(height)]
    max_dt, best, best_mode, rate = math.inf, -1.0, (0, 0), -math.inf
    uniform_grows = uniform_complex = other_grows = False
    for kx in range(width):
        for ky in range(height):
            m = matrix(j, du, dv, lap_x[kx] + lap_y[ky])
            lams = eig2(*m)
            for l in lams:
                if l.real < 0:
                    max_dt = min(max_dt, -2 * l.real / abs(l) ** 2)
            top = max(l.real for l in lams)
            rate = max(rate, top)
            if (kx, ky) == (0, 0):
                uniform_grows = top > 0
                uniform_complex = abs(lams[0].imag) > 0
            elif top > 0:
                other_grows = True
            a = (1 + dt * m[0], dt * m[1], dt * m[2], 1 + dt * m[3])
            radius = max(abs(x) for x in eig2(*a))
            if radius > best * (1 + 1e-12):
                best, best_mode = radius, (kx, ky)
    if dt > max_dt:
        pattern = "PATTERNA_LINEAR_EULER_UNSTABLE"
    elif uniform_grows:
        pattern = "PATTERNA_LINEAR_OSCILLATORY" if uniform_complex else "PATTERNA_LINEAR_UNIFORM"
    elif other_grows:
        pattern = "PATTERNA_LINEAR_TURING"
    else:
        pattern = "PATTERNA_LINEAR_STABLE"
    kx, ky = best_mode
    wavelength = 0.0 if best_mode == (0, 0) else 2 * math.pi / math.hypot(math.pi * kx / width, math.pi * ky / height)
    band = continuous_band(j, du, dv)
    return dict(name=name, state=state, pattern=pattern, u=float(su), v=float(sv), j=j, max_dt=max_dt,
                growth=best ** (2 * steps), wavelength=wavelength, mode=best_mode, band=band, rate=rate)


def continuous_band(j, du, dv):
    """The wavelengths (cells) where the continuous equations grow, found
    by scanning q on a fine logarithmic grid and bisecting each edge."""
    def growth(q):
        return max(l.real for l in eig2(*matrix(j, du, dv, q * q)))
    qs = [10 ** (-4 + 6 * i / 20000) for i in range(20001)]
    if growth(0.0) > 0 or growth(qs[-1]) > 0:
        return (0.0, 0.0)
    edges = []
    for a, b in zip(qs, qs[1:]):
        if (growth(a) > 0) != (growth(b) > 0):
            for _ in range(200):
                mid = (a + b) / 2
                if (growth(mid) > 0) == (growth(a) > 0):
                    a = mid
                else:
                    b = mid
            edges.append((a + b) / 2)
    if len(edges) != 2:
        return (0.0, 0.0)
    return (2 * math.pi / edges[1], 2 * math.pi / edges[0])


# The demo's tests check its warning on both sides of the bound for these
# (tests/demo/theory_test.cpp): the small test preset and the line preset,
# as they are and with large decays.
LAB_U = ("0.08", "-0.08", "0.05", "0.18", "0.03", "0.02")
LAB_V = ("0.1", "0", "-0.15", "0.5", "0.06", "0.5")
BIG_DECAY_U = ("0.08", "-0.08", "0.05", "0.18", "1.5", "0.02")
BIG_DECAY_V = ("0.1", "0", "-0.15", "0.5", "2.5", "0.5")
DEMO_BOUNDS = [
    ("small preset", "0.5", 40, 24, LAB_U, LAB_V, False),
    ("line preset", "0.5", 1, 1, LAB_U, LAB_V, True),
    ("small preset, large decay", "0.5", 40, 24, BIG_DECAY_U, BIG_DECAY_V, False),
    ("line preset, large decay", "0.5", 1, 1, BIG_DECAY_U, BIG_DECAY_V, True),
]


def demo_bounds():
    for name, dx, width, height, u, v, line in DEMO_BOUNDS:
        r = derive((name, "0.1", dx, width, height, 20, u, v, line))
        print("%s: max_dt %.17g; at dt 0.1, 20 steps: %s, wavelength %.17g, growth %.17g" % (
            name, r["max_dt"], r["pattern"], r["wavelength"], r["growth"]))


def main():
    if sys.argv[1:] == ["--demo-bounds"]:
        demo_bounds()
        return
    for case in CASES:
        r = derive(case)
        name, dt, dx, width, height, steps, u, v, line = case
        print('    {"%s", %s, %s, %d, %d, %d, {%s}, {%s}, %s,' % (
            name, dt, dx, width, height, steps, ", ".join(u), ", ".join(v), "true" if line else "false"))
        print('     %s, %s, %.17g, %.17g, {%s},' % (r["state"], r["pattern"], r["u"], r["v"],
                                                   ", ".join("%.17g" % x for x in r["j"])))
        print('     %.17g, %.17g, %.17g, %d, %d, %.17g, %.17g, %.17g},' % (
            r["max_dt"], r["growth"], r["wavelength"], r["mode"][0], r["mode"][1], r["band"][0], r["band"][1],
            r["rate"]))


if __name__ == "__main__":
    main()
