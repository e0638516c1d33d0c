#pragma once

#include "engine/common/DryWet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

// The arithmetic of the end of the road: Filter Mix (and the same blend for the
// Drift mix), output trim, the bypass crossfade to the dry copy and the meter
// peaks. Every step works in place on the block's channels; the smoothers and
// the bypass request belong to the caller. Smoother is a linear smoothed value
// with isSmoothing(), getCurrentValue(), getNextValue() and setTargetValue().
class OutputStage
{
public:
    // Values shared with the editor must never take a lock on the audio thread.
    static_assert (std::atomic<float>::is_always_lock_free, "meter peaks need lock-free float atomics");
    static_assert (std::atomic<bool>::is_always_lock_free, "the ceiling latch needs a lock-free bool atomic");

    static constexpr float kMuteBelowDb = -100.0f;

    // A percentage parameter as a blend factor in [0, 1]; anything non-finite means fully wet.
    static float mixFactorFromPercent (float percent) noexcept
    {
        return std::isfinite (percent) ? juce::jlimit (0.0f, 1.0f, percent * 0.01f) : 1.0f;
    }

    // The linear trim gain; at or below -100 dB the output is muted. A non-finite
    // setting counts as 0 dB so that a broken automation value never silences the plug-in.
    static float trimGainFromDb (float trimDb) noexcept
    {
        if (! std::isfinite (trimDb))
            return 1.0f;
        return trimDb > kMuteBelowDb ? std::pow (10.0f, trimDb * 0.05f) : 0.0f;
    }

    static bool isBypassRequested (float bypassParameter, bool bypassedByHost) noexcept
    {
        return bypassParameter >= 0.5f || bypassedByHost;
    }

    // y = dry + v * (y - dry) with v from the smoother (DryWet::crossfade towards the wet signal).
    template <typename Smoother>
    static void blendWithDry (float* const* channels, int numChannels, int numSamples,
                              const juce::AudioBuffer<float>& dry, Smoother& wetAmount) noexcept
    {
        DryWet::crossfade<false> (channels, numChannels, numSamples, dry, wetAmount);
    }

    // Filter Mix: the stage chain's output against the block's dry input.
    template <typename Smoother>
    static void applyFilterMix (float* const* channels, int numChannels, int numSamples,
                                const juce::AudioBuffer<float>& dry, Smoother& filterMix, float mixPercent) noexcept
    {
        filterMix.setTargetValue (mixFactorFromPercent (mixPercent));
        blendWithDry (channels, numChannels, numSamples, dry, filterMix);
    }

    template <typename Smoother>
    static void applyOutputTrim (float* const* channels, int numChannels, int numSamples, Smoother& trim,
                                 float trimDb) noexcept
    {
        trim.setTargetValue (trimGainFromDb (trimDb));

        if (! trim.isSmoothing())
        {
            const auto g = trim.getCurrentValue();
            if (g == 1.0f)
                return;
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], g, numSamples);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto g = trim.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= g;
        }
    }

    // The bypass crossfade towards the dry input: a change of request starts a new
    // ramp from wherever the smoother stands; settled on, the block is the dry copy.
    template <typename Smoother>
    static void applyBypass (float* const* channels, int numChannels, int numSamples,
                             const juce::AudioBuffer<float>& dry, Smoother& bypass, bool& bypassRequested,
                             bool request) noexcept
    {
        if (request != bypassRequested)
        {
            bypass.setTargetValue (request ? 1.0f : 0.0f);
            bypassRequested = request;
        }

        DryWet::crossfade<true> (channels, numChannels, numSamples, dry, bypass);
    }

    template <typename Smoother>
    static bool isFullyBypassed (const Smoother& bypass) noexcept
    {
        return ! bypass.isSmoothing() && bypass.getCurrentValue() >= 1.0f;
    }

    // The latch tells the editor that the ceiling acted on audio the listener heard;
    // a fully bypassed block plays the dry input, so its ceiling activity is dropped.
    static void updateCeilingLatch (bool ceilingActed, bool fullyBypassed, std::atomic<bool>& latch) noexcept
    {
        if (ceilingActed && ! fullyBypassed)
            latch.store (true, std::memory_order_relaxed);
    }

    // Raises the stored peaks of channel 0 and (with two or more channels) channel 1
    // to this block's largest absolute samples. A stored value is never lowered.
    static void publishPeaks (const float* const* channels, int numChannels, int numSamples,
                              std::array<std::atomic<float>, 2>& peaks) noexcept
    {
        const auto measured = juce::jmin (numChannels, 2);
        for (int c = 0; c < measured; ++c)
            raisePeak (peaks[(size_t) c], blockPeak (channels[c], numSamples));
    }

    static float blockPeak (const float* samples, int numSamples) noexcept
    {
        auto peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            peak = juce::jmax (peak, std::abs (samples[i]));
        return peak;
    }

    static void raisePeak (std::atomic<float>& stored, float peak) noexcept
    {
        auto current = stored.load (std::memory_order_relaxed);
        while (peak > current && ! stored.compare_exchange_weak (current, peak, std::memory_order_relaxed)) {}
    }
};
