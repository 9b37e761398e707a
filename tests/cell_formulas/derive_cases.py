#!/usr/bin/python3
"""Derives the expected bits of tests/cell_formulas_test.cpp without the
library: every operation is done on exact fractions and rounded to the
nearest double once, as IEEE 754 rounds each +, -, * and / (CPython's
float() of a Fraction rounds correctly, ties to even), in the grouping
that common/cell_math.h documents.

Each table row is chosen, by a seeded search over random inputs, so that
some other grouping of the same formula gives other bits: the regrouping
it rules out is the row's name, so that a test failure says which change
was made.  A fused multiply-add (one rounding for a * b + c) counts as a
regrouping.  Prints the C++ rows that the test holds (python3
derive_cases.py); the search is seeded, so the rows are the same each run.
With --check FILE it prints nothing and fails unless FILE holds every row.
"""
import io
import random
import sys
from contextlib import redirect_stdout
from fractions import Fraction as F


def r(q):
    """The double nearest to the exact value q, as a Fraction."""
    return F(float(q))


def add(a, b): return r(a + b)
def sub(a, b): return r(a - b)
def mul(a, b): return r(a * b)
def div(a, b): return r(a / b)
def fma(a, b, c): return r(a * b + c)


# ---- the documented forms ----------------------------------------------------

def bounded(p):
    """The bound of an infinite limit: a production below zero is 0."""
    return F(0) if p < 0 else p


def production(u, v, cu, cv, k):
    """(u * coefU + v * coefV) + constant, bounded (the limit infinite)."""
    return bounded(add(add(mul(u, cu), mul(v, cv)), k))


def planar_laplacian(w, e, n, s, c):
    """(((west + east) + north) + south) - 4 * centre."""
    return sub(add(add(add(w, e), n), s), mul(F(4), c))


def line_laplacian(left, right, c):
    """(left + right) - 2 * centre."""
    return sub(add(left, right), mul(F(2), c))


def euler(c, p, lap, decay, diffusion, dt, dx2):
    """c + dt * ((production - decay * c) + (laplacian * diffusion) / dx^2)."""
    return add(c, mul(dt, add(sub(p, mul(decay, c)), div(mul(lap, diffusion), dx2))))


# ---- the regroupings each table must rule out ---------------------------------

PRODUCTION_OTHERS = {
    "the constant added to V's product first": lambda u, v, cu, cv, k: bounded(add(mul(u, cu), add(mul(v, cv), k))),
    "the constant added to U's product first": lambda u, v, cu, cv, k: bounded(add(add(mul(u, cu), k), mul(v, cv))),
    "U's product fused into the sum": lambda u, v, cu, cv, k: bounded(add(fma(u, cu, mul(v, cv)), k)),
    "V's product fused into the sum": lambda u, v, cu, cv, k: bounded(add(fma(v, cv, mul(u, cu)), k)),
}

PLANAR_OTHERS = {
    "the neighbours summed in pairs": lambda w, e, n, s, c: sub(add(add(w, e), add(n, s)), mul(F(4), c)),
    "north and south before west and east": lambda w, e, n, s, c: sub(add(add(add(n, s), w), e), mul(F(4), c)),
    "the centre taken from the last neighbour": lambda w, e, n, s, c: add(add(add(w, e), n), sub(s, mul(F(4), c))),
    "the centre taken from the first pair": lambda w, e, n, s, c: add(add(sub(add(w, e), mul(F(4), c)), n), s),
    "south before north": lambda w, e, n, s, c: sub(add(add(add(w, e), s), n), mul(F(4), c)),
}

LINE_OTHERS = {
    "the centre taken from the right neighbour": lambda left, right, c: add(left, sub(right, mul(F(2), c))),
    "the centre taken from the left neighbour": lambda left, right, c: add(sub(left, mul(F(2), c)), right),
}

EULER_OTHERS = {
    "dt distributed over the two parts":
        lambda c, p, lap, d, D, dt, dx2: add(c, add(mul(dt, sub(p, mul(d, c))), mul(dt, div(mul(lap, D), dx2)))),
    "the old value added to the reaction part first":
        lambda c, p, lap, d, D, dt, dx2: add(add(c, mul(dt, sub(p, mul(d, c)))), mul(dt, div(mul(lap, D), dx2))),
    "the decay taken from the diffusion part":
        lambda c, p, lap, d, D, dt, dx2: add(c, mul(dt, sub(p, sub(mul(d, c), div(mul(lap, D), dx2))))),
    "the diffusion part added to the production first":
        lambda c, p, lap, d, D, dt, dx2: add(c, mul(dt, sub(add(p, div(mul(lap, D), dx2)), mul(d, c)))),
    "the coefficient over dx^2 first":
        lambda c, p, lap, d, D, dt, dx2: add(c, mul(dt, add(sub(p, mul(d, c)), mul(lap, div(D, dx2))))),
    "the Laplacian over dx^2 first":
        lambda c, p, lap, d, D, dt, dx2: add(c, mul(dt, add(sub(p, mul(d, c)), mul(div(lap, dx2), D)))),
    "the decay fused into the reaction part":
        lambda c, p, lap, d, D, dt, dx2: add(c, mul(dt, add(fma(-d, c, p), div(mul(lap, D), dx2)))),
    "the step fused onto the old value":
        lambda c, p, lap, d, D, dt, dx2: fma(dt, add(sub(p, mul(d, c)), div(mul(lap, D), dx2)), c),
    "the old value kept as c (1 - dt decay)":
        lambda c, p, lap, d, D, dt, dx2: add(mul(c, sub(F(1), mul(dt, d))), mul(dt, add(p, div(mul(lap, D), dx2)))),
}


def value(rng, low=-2.0, high=2.0):
    return r(F(rng.uniform(low, high)))


def search(name, documented, others, draw, rng, tries=100000):
    """For each regrouping, inputs on which it differs from the documented
    form: [(name, inputs, expected)]."""
    rows = []
    for other_name, other in others.items():
        for _ in range(tries):
            inputs = draw(rng)
            expected = documented(*inputs)
            if other(*inputs) != expected:
                rows.append((f"not {other_name}", inputs, expected))
                break
        else:
            raise SystemExit(f"{name}: no inputs found that rule out {other_name}")
    return rows


def hex_double(q):
    return float(q).hex()


def bits(q):
    import struct
    return "0x%016XULL" % struct.unpack("<Q", struct.pack("<d", float(q)))[0]


def emit(table, rows):
    print(f"// {table}")
    for name, inputs, expected in rows:
        args = ", ".join(hex_double(x) for x in inputs)
        print(f'    {{"{name}", {{{args}}}, {bits(expected)}}},')


def main():
    rng = random.Random(20270103)
    emit("Production: u, v, coefU, coefV, constant",
         search("production", production, PRODUCTION_OTHERS,
                lambda g: tuple(value(g) for _ in range(5)), rng))
    emit("PlanarLaplacian: west, east, north, south, centre",
         search("planar", planar_laplacian, PLANAR_OTHERS,
                lambda g: tuple(value(g, 0.0, 3.0) for _ in range(5)), rng))
    emit("LineLaplacian: left, right, centre",
         search("line", line_laplacian, LINE_OTHERS,
                lambda g: tuple(value(g, 0.0, 3.0) for _ in range(3)), rng))
    emit("EulerStep: c, production, laplacian, decay, diffusion, dt, dx^2",
         search("euler", euler, EULER_OTHERS,
                lambda g: (value(g, 0.0, 3.0), value(g, 0.0, 0.5), value(g), value(g, 0.0, 0.2),
                           value(g, 0.0, 1.0), value(g, 0.0, 0.3), value(g, 0.1, 2.0)), rng))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        rows = io.StringIO()
        with redirect_stdout(rows):
            main()
        held = open(sys.argv[2], encoding="utf-8").read()
        missing = [row for row in rows.getvalue().splitlines() if not row.startswith("//") and row not in held]
        for row in missing:
            print(f"{sys.argv[2]} lacks the derived row {row.strip()}")
        sys.exit(1 if missing else 0)
    main()
