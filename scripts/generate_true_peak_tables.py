#!/usr/bin/env python3
"""Generates src/analysis/TruePeakTables.h: the reconstruction tables of the
true-peak observer and its screen.

Reconstruction model: a 96-tap Kaiser-windowed sinc interpolator. For a window
of 96 samples held newest first (history[0] newest, history[95] oldest) the
signal is reconstructed on the interval between history[47] (mu = 0) and
history[48] (mu = 1), mu running back in time. Tap k (offset j = k - 47 from
history[47]) contributes g_k(mu) = sinc(mu - j) * kaiser(mu - j).

Polynomial table (32 x 96): each g_k is entire, so its Taylor series about
mu = 0 truncated at degree 31 reproduces it on [0, 1] to far below double
rounding. The Taylor coefficients are taken with a Cauchy integral on a circle
of radius 1.5 (a trapezoidal sum, exact up to aliasing of coefficients beyond
the sum's length). Row c holds the coefficient of mu^(31 - c); row 31 (the
constant term) is exactly the unit vector on history[47].

Screen table (5 x 96): per tap, the control points of the degree-4 Bernstein
polynomial closest in least squares to the degree-31 polynomial on [0, 1],
with both ends pinned to the exact end values, so b0 and b4 are the unit
vectors on the two bounding samples. The table is stored for a window in
forward order (oldest first): forward element i is history[95 - i].

Screen margin: multiplied by the window's largest |sample| it must bound how
far the quartic can lie below the polynomial, that is the largest, over mu in
[0, 1], of sum_k |poly_k(mu) - quartic_k(mu)|. The margin is a fixed constant
of the screen; the script refuses tables whose error (with a safety factor for
the sampled grid) it does not cover.

Run: python3 scripts/generate_true_peak_tables.py > src/analysis/TruePeakTables.h
"""

import cmath
import math
import sys

TAPS = 96
CENTRE = 47            # history index of mu = 0
DEGREE = 31
HALF_WIDTH = 48.0      # Kaiser window reaches zero weight just past the outermost taps
BETA = 7.0
RADIUS = 1.5
POINTS = 512
GRID = 4001
SAFETY = 1.25
SCREEN_MARGIN = 0.00955429439606529


def bessel_i0_series(z):
    """I0(2 sqrt(z)) written as sum z^k / (k!)^2, valid for complex z."""
    term = 1.0 + 0j
    total = term
    for k in range(1, 200):
        term *= z / (k * k)
        total += term
        if abs(term) < 1e-22 * max(1.0, abs(total)):
            break
    return total


I0_BETA = bessel_i0_series(BETA * BETA / 4.0).real


def kaiser(x):
    u = x / HALF_WIDTH
    return bessel_i0_series(BETA * BETA / 4.0 * (1.0 - u * u)) / I0_BETA


def sinc(x):
    if x == 0:
        return 1.0 + 0j
    return cmath.sin(math.pi * x) / (math.pi * x)


def kernel(k, mu):
    x = mu - (k - CENTRE)
    return sinc(x) * kaiser(x)


def taylor_coefficients(k):
    values = []
    for m in range(POINTS):
        theta = 2.0 * math.pi * m / POINTS
        values.append(kernel(k, RADIUS * cmath.exp(1j * theta)))
    coefficients = []
    for n in range(DEGREE + 1):
        acc = 0j
        for m in range(POINTS):
            theta = 2.0 * math.pi * m / POINTS
            acc += values[m] * cmath.exp(-1j * n * theta)
        coefficients.append((acc / POINTS).real / RADIUS ** n)
    return coefficients


def horner(poly_high_first, mu):
    acc = 0.0
    for c in poly_high_first:
        acc = acc * mu + c
    return acc


def bernstein(j, mu):
    return math.comb(4, j) * mu ** j * (1.0 - mu) ** (4 - j)


def solve3(a, b):
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(3):
        pivot = max(range(col, 3), key=lambda r: abs(m[r][col]))
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(3):
            if r != col:
                f = m[r][col] / m[col][col]
                for c in range(col, 4):
                    m[r][c] -= f * m[col][c]
    return [m[i][3] / m[i][i] for i in range(3)]


def main():
    # Polynomial rows, highest power first.
    per_tap = [taylor_coefficients(k) for k in range(TAPS)]
    poly = [[0.0] * TAPS for _ in range(DEGREE + 1)]
    for k in range(TAPS):
        for n in range(DEGREE + 1):
            poly[DEGREE - n][k] = per_tap[k][n]
    for k in range(TAPS):
        poly[DEGREE][k] = 1.0 if k == CENTRE else 0.0

    tap_poly = [[poly[c][k] for c in range(DEGREE + 1)] for k in range(TAPS)]

    # Checks: exact ends, agreement with the kernel inside the interval.
    worst_end = max(abs(horner(tap_poly[k], 1.0) - (1.0 if k == CENTRE + 1 else 0.0)) for k in range(TAPS))
    worst_fit = 0.0
    for i in range(101):
        mu = i / 100.0
        for k in range(TAPS):
            worst_fit = max(worst_fit, abs(horner(tap_poly[k], mu) - kernel(k, mu).real))
    if worst_end > 1e-12 or worst_fit > 1e-12:
        sys.exit("reconstruction check failed: end %g, fit %g" % (worst_end, worst_fit))

    # Quartic screen: least squares with pinned ends.
    grid = [i / (GRID - 1) for i in range(GRID)]
    basis = [[bernstein(j, mu) for mu in grid] for j in range(5)]
    normal = [[sum(basis[a][i] * basis[b][i] for i in range(GRID)) for b in (1, 2, 3)] for a in (1, 2, 3)]

    control = [[0.0] * TAPS for _ in range(5)]   # indexed by history tap for now
    for k in range(TAPS):
        target = [horner(tap_poly[k], mu) for mu in grid]
        b0 = 1.0 if k == CENTRE else 0.0
        b4 = 1.0 if k == CENTRE + 1 else 0.0
        residual = [target[i] - b0 * basis[0][i] - b4 * basis[4][i] for i in range(GRID)]
        rhs = [sum(basis[a][i] * residual[i] for i in range(GRID)) for a in (1, 2, 3)]
        b1, b2, b3 = solve3(normal, rhs)
        for j, v in enumerate((b0, b1, b2, b3, b4)):
            control[j][k] = v

    worst_error = 0.0
    for i, mu in enumerate(grid):
        total = 0.0
        for k in range(TAPS):
            quartic = sum(control[j][k] * basis[j][i] for j in range(5))
            total += abs(horner(tap_poly[k], mu) - quartic)
        worst_error = max(worst_error, total)
    margin = SCREEN_MARGIN
    if worst_error * SAFETY > margin:
        sys.exit("screen margin %g does not cover the quartic error %g" % (margin, worst_error))

    reversed_rows = [[control[j][TAPS - 1 - i] for i in range(TAPS)] for j in range(5)]

    out = sys.stdout
    out.write("#pragma once\n\n")
    out.write("// Generated by scripts/generate_true_peak_tables.py; do not edit by hand.\n")
    out.write("// Reconstruction: %d-tap Kaiser (beta %.1f) windowed sinc, degree-%d Taylor polynomial\n" % (TAPS, BETA, DEGREE))
    out.write("// per tap; screen: least-squares quartic with pinned ends. Largest summed\n")
    out.write("// quartic error over the interval: %.6g (covered by the screen margin).\n\n" % worst_error)
    out.write("namespace kavrin::dsp::detail\n{\n")
    out.write("inline constexpr int kTruePeakTaps = %d;\n" % TAPS)
    out.write("inline constexpr int kTruePeakPolyRows = %d;\n" % (DEGREE + 1))
    out.write("inline constexpr int kTruePeakScreenRows = 5;\n")
    out.write("inline constexpr double kTruePeakScreenMargin = %.17g;\n\n" % margin)
    out.write("// Row c: weights of the %d history samples (newest first) for the coefficient of mu^(%d - c).\n" % (TAPS, DEGREE))
    out.write("inline constexpr double kCanonicalTruePeakPoly[%d][%d] = {\n" % (DEGREE + 1, TAPS))
    for row in poly:
        out.write("    { " + ", ".join("%.17g" % v for v in row) + " },\n")
    out.write("};\n\n")
    out.write("// Row j: Bernstein control point j from a window in forward order (oldest first).\n")
    out.write("inline constexpr double kReversed[5][%d] = {\n" % TAPS)
    for row in reversed_rows:
        out.write("    { " + ", ".join("%.17g" % v for v in row) + " },\n")
    out.write("};\n")
    out.write("} // namespace kavrin::dsp::detail\n")

    sys.stderr.write("end error %.3g, fit error %.3g, quartic error %.6g, margin %.6g\n"
                     % (worst_end, worst_fit, worst_error, margin))
    sys.stderr.write("row 30: h46 %.6f h48 %.6f h49 %.6f; screen row 2 centre %.6f, row 1 %.6f / %.6f\n"
                     % (poly[30][46], poly[30][48], poly[30][49], control[2][47], control[1][47], control[1][48]))


if __name__ == "__main__":
    main()
