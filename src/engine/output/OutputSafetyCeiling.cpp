#include "engine/output/OutputSafetyCeiling.h"

#include <cmath>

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
        bool outside = false;
        for (int i = 0; i < numSamples; ++i)
            outside |= ! (samples[i] >= -limit && samples[i] <= limit);
        if (! outside)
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
