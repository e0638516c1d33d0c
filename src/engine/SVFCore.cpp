#include "engine/SVFCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Highest normalised cutoff the tangent is evaluated at; the stages never ask
// for more than 0.45.
constexpr double kMaxNormalisedCutoff = 0.49;
} // namespace

SvfCoefficients SvfCoefficients::compute (double cutoffHz, float q, double sampleRate) noexcept
{
    SvfCoefficients c;

    // Written as tan(pi x cutoff / rate) so the double result matches the plain formula.
    double angle = 0.0;
    if (sampleRate > 0.0 && std::isfinite (cutoffHz) && cutoffHz > 0.0)
        angle = cutoffHz / sampleRate > kMaxNormalisedCutoff ? kPi * kMaxNormalisedCutoff
                                                            : kPi * cutoffHz / sampleRate;

    c.g = (float) std::tan (angle);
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
