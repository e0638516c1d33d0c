#include "engine/SVFCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Highest normalised cutoff the tangent is evaluated at; the stages never ask
// for more than 0.45.
constexpr double kMaxNormalisedCutoff = 0.49;

// Tangent of 0 < x <= pi / 4 as x P(x^2) / Q(x^2): the continued fraction
// tan x = x / (1 - x^2 / (3 - x^2 / (5 - ... / 19))) multiplied out. On this range
// (and for pi/2 - x beyond it) its relative error stays below 3e-15.
constexpr double kTanQ[] { 654729075.0, -310134825.0, 18918900.0, -315315.0, 1485.0, -1.0 };
constexpr double kTanP[] { 654729075.0, -91891800.0, 2837835.0, -25740.0, 55.0 };
constexpr double kQuarterPi = 0.78539816339744830962;
constexpr double kHalfPi = 1.57079632679489661923;
// Largest angle given to the approximation; beyond it (never reached by the filters) std::tan.
constexpr double kMaxFastAngle = 1.54;
// Relative half-width of the interval the tangent must lie in: far above the
// approximation's error and the library's own.
constexpr double kTanMargin = 1.0e-12;

// P and Q by pairs (Estrin's scheme): shorter chains of dependent operations than Horner's.
double numerator (double y, double y2) noexcept
{
    return (kTanP[0] + kTanP[1] * y) + y2 * ((kTanP[2] + kTanP[3] * y) + y2 * kTanP[4]);
}

double denominator (double y, double y2) noexcept
{
    return (kTanQ[0] + kTanQ[1] * y) + y2 * ((kTanQ[2] + kTanQ[3] * y) + y2 * (kTanQ[4] + kTanQ[5] * y));
}
} // namespace

float SvfCoefficients::tangent (double angle) noexcept
{
    if (! (angle > 0.0 && angle <= kMaxFastAngle))
        return (float) std::tan (angle);

    double t;
    if (angle <= kQuarterPi)
    {
        const double y = angle * angle;
        const double y2 = y * y;
        t = angle * numerator (y, y2) / denominator (y, y2);
    }
    else
    {
        // tan x = 1 / tan (pi/2 - x); the subtraction is exact for x in [pi/4, pi/2].
        const double u = kHalfPi - angle;
        const double y = u * u;
        const double y2 = y * y;
        t = denominator (y, y2) / (u * numerator (y, y2));
    }

    // When every value within the margin rounds to one float, the library's tangent
    // (within an ulp of the true one, as is this) rounds to it too. Otherwise, rarely,
    // the tangent sits on a rounding boundary and the library decides.
    const float rounded = (float) t;
    if ((float) (t * (1.0 - kTanMargin)) == rounded && (float) (t * (1.0 + kTanMargin)) == rounded)
        return rounded;
    return (float) std::tan (angle);
}

SvfCoefficients SvfCoefficients::compute (double cutoffHz, float q, double sampleRate) noexcept
{
    SvfCoefficients c;

    // Written as tan(pi x cutoff / rate) so the double result matches the plain formula.
    double angle = 0.0;
    if (sampleRate > 0.0 && std::isfinite (cutoffHz) && cutoffHz > 0.0)
        angle = cutoffHz / sampleRate > kMaxNormalisedCutoff ? kPi * kMaxNormalisedCutoff
                                                            : kPi * cutoffHz / sampleRate;

    c.g = tangent (angle);
    c.k = 1.0f / q;
    c.a1 = (float) (1.0 / (1.0 + (double) (c.g * c.k) + (double) (c.g * c.g)));
    return c;
}

SVFCore::SVFCore() noexcept
{
    updateCoefficients();
}

void SVFCore::setCoefficients (float newCutoffHz, float newQ) noexcept
{
    cutoffHz = newCutoffHz;
    q = newQ;
    if (! computedFrom.matches (cutoffHz, q, sampleRate))
        updateCoefficients();
}

void SVFCore::updateCoefficients() noexcept
{
    const auto c = SvfCoefficients::compute (cutoffHz, q, sampleRate);
    g = c.g;
    a1 = c.a1;
    k = c.k;
    computedFrom.store (cutoffHz, q, sampleRate);
}

void SVFCore::setNumChannels (int numChannels)
{
    const auto size = (size_t) std::max (0, numChannels);
    integrator1.assign (size, 0.0f);
    integrator2.assign (size, 0.0f);
}

void SVFCore::resetState() noexcept
{
    std::fill (integrator1.begin(), integrator1.end(), 0.0f);
    std::fill (integrator2.begin(), integrator2.end(), 0.0f);
}
