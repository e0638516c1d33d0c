#include "engine/output/OutputSafetyCeiling.h"

#include "engine/common/Lanes.h"

#include <cmath>

namespace
{
// Whether a sample lies beyond the limit or is not a number: |x| <= limit fails exactly
// there (and for every sample when the limit itself is negative or not a number, as
// -limit <= x <= limit does). Eight samples at a time, without a branch.
bool anyBeyond (const float* samples, int numSamples, float limit) noexcept
{
    using Lanes::Float4;
    const Float4 bound = Lanes::splat<Float4> (limit);
    Lanes::Mask4 within = Lanes::Mask4 {} - 1;
    Lanes::Mask4 withinToo = within;

    int i = 0;
    for (; i + 2 * Lanes::kWidth4 <= numSamples; i += 2 * Lanes::kWidth4)
    {
        within &= Lanes::abs (Lanes::load<Float4> (samples + i)) <= bound;
        withinToo &= Lanes::abs (Lanes::load<Float4> (samples + i + Lanes::kWidth4)) <= bound;
    }

    bool beyond = ! Lanes::allOf (within & withinToo);
    for (; i < numSamples; ++i)
        beyond |= ! (std::abs (samples[i]) <= limit);
    return beyond;
}
} // namespace

void OutputSafetyCeiling::prepare() noexcept
{
    threshold = kThreshold;
    clampFlag = false;
    nonFiniteFlag = false;
}

void OutputSafetyCeiling::reset() noexcept
{
    clampFlag = false;
    nonFiniteFlag = false;
}

void OutputSafetyCeiling::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto limit = threshold;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = channels[c];
        if (samples == nullptr)
            continue;

        // Nearly every block lies within the ceiling: one branch-free scan finds out.
        if (! anyBeyond (samples, numSamples, limit))
            continue;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = samples[i];

            if (! std::isfinite (y))
            {
                samples[i] = 0.0f;
                nonFiniteFlag = true;
            }
            else if (y > limit)
            {
                samples[i] = limit;
                clampFlag = true;
            }
            else if (y < -limit)
            {
                samples[i] = -limit;
                clampFlag = true;
            }
        }
    }
}

bool OutputSafetyCeiling::takeActivity() noexcept
{
    const auto acted = clampFlag || nonFiniteFlag;
    clampFlag = false;
    nonFiniteFlag = false;
    return acted;
}
