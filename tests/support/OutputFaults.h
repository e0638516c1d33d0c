#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

// What the output of one or more blocks brought back, summed over a run: every
// channel the host reads is checked for non-finite and subnormal values and for
// anything beyond the safety ceiling.
struct OutputFaults
{
    // The plug-in's safety ceiling, -0.5 dBFS.
    static constexpr float kCeiling = 0.94406086f;

    int nonFinite = 0;
    int subnormal = 0;
    int overCeiling = 0;
    std::size_t allocations = 0; // made inside processBlock
    float peak = 0.0f;

    void scan (const juce::AudioBuffer<float>& buffer, int outputChannels)
    {
        for (int c = 0; c < std::min (outputChannels, buffer.getNumChannels()); ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = data[i];
                if (! std::isfinite (x))
                    ++nonFinite;
                else if (std::fpclassify (x) == FP_SUBNORMAL)
                    ++subnormal;
                else if (std::abs (x) > kCeiling)
                    ++overCeiling;
                if (std::isfinite (x))
                    peak = std::max (peak, std::abs (x));
            }
        }
    }

    bool clean() const { return nonFinite == 0 && subnormal == 0 && overCeiling == 0 && allocations == 0; }

    std::string describe() const
    {
        return "nonFinite=" + std::to_string (nonFinite) + " subnormal=" + std::to_string (subnormal)
               + " overCeiling=" + std::to_string (overCeiling) + " allocations=" + std::to_string (allocations)
               + " peak=" + std::to_string (peak);
    }
};
