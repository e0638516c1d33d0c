#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

// The frequency response of the state-variable filter whose coefficients SvfCoefficients
// computes (SVFCore.h): the same trapezoidal integrators, g = tan(pi fc / fs) and
// k = 1 / Q, written as transfer functions of z. With d(z) = (1 + g k + g^2) z^2
// + 2 (g^2 - 1) z + (1 - g k + g^2), the three taps are
//   low  = g^2 (z + 1)^2 / d,   band = g (z^2 - 1) / d,   high = (z - 1)^2 / d.
// Evaluated in double precision from the unrounded tangent: it describes the filter,
// not the float rounding of one step.
struct SvfResponse
{
    using Complex = std::complex<double>;

    double g = 0.0;
    double a2 = 1.0, a1 = 0.0, a0 = 0.0;

    static SvfResponse of (float cutoffHz, float q, double sampleRate) noexcept
    {
        SvfResponse s;
        s.g = std::tan (3.14159265358979323846 * (double) cutoffHz / sampleRate);
        const double k = 1.0 / std::max ((double) q, 1.0e-9);
        const double gg = s.g * s.g;
        s.a2 = 1.0 + s.g * k + gg;
        s.a1 = 2.0 * (gg - 1.0);
        s.a0 = 1.0 - s.g * k + gg;
        return s;
    }

    // 1 / d(z), shared by the three taps at one point.
    Complex inverseDenominator (Complex z) const noexcept
    {
        const Complex d = (a2 * z + a1) * z + a0;
        return std::conj (d) * (1.0 / std::norm (d));
    }

    Complex lowPass (Complex z, Complex inverseD) const noexcept
    {
        const Complex zPlusOne = z + 1.0;
        return g * g * (zPlusOne * zPlusOne) * inverseD;
    }

    Complex bandPass (Complex z, Complex inverseD) const noexcept { return g * (z * z - 1.0) * inverseD; }

    Complex highPass (Complex z, Complex inverseD) const noexcept
    {
        const Complex zMinusOne = z - 1.0;
        return (zMinusOne * zMinusOne) * inverseD;
    }
};
