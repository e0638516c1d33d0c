#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The one dry/wet blend of the engine: the stage mix, Filter Mix, Drift's mix and the
// bypass crossfade all move a signal toward another by an amount.
namespace DryWet
{
// from + amount x (to - from).
inline float mixed (float from, float to, float amount) noexcept { return from + amount * (to - from); }

// Crossfades the block's channels in place against a dry copy by an amount from a
// smoother (isSmoothing(), getCurrentValue(), getNextValue()). Towards the wet signal
// (TowardsDry false) the amount is how much of the channels is kept: settled at 1 the
// block stays, settled at 0 the dry copy is put back. Towards the dry copy (TowardsDry
// true) it is how much of the dry copy is taken: settled at 0 the block stays, at 1 the
// dry copy is put back. The dry copy is put back over the channels and samples it
// holds; channels or samples beyond it blend against silence.
template <bool TowardsDry, typename Smoother>
void crossfade (float* const* channels, int numChannels, int numSamples, const juce::AudioBuffer<float>& dry,
                Smoother& amount) noexcept
{
    const auto dryChannels = dry.getNumChannels();
    const auto drySamples = juce::jmin (numSamples, dry.getNumSamples());
    const auto blend = [] (float y, float d, float a) { return TowardsDry ? mixed (y, d, a) : mixed (d, y, a); };

    if (! amount.isSmoothing())
    {
        const auto a = amount.getCurrentValue();
        if (TowardsDry ? a <= 0.0f : a >= 1.0f)
            return;
        if (TowardsDry ? a >= 1.0f : a <= 0.0f)
        {
            for (int c = 0; c < juce::jmin (numChannels, dryChannels); ++c)
                juce::FloatVectorOperations::copy (channels[c], dry.getReadPointer (c), drySamples);
            return;
        }
        for (int c = 0; c < numChannels; ++c)
        {
            auto* y = channels[c];
            const auto* d = c < dryChannels ? dry.getReadPointer (c) : nullptr;
            for (int i = 0; i < numSamples; ++i)
                y[i] = blend (y[i], (d != nullptr && i < drySamples) ? d[i] : 0.0f, a);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amount.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = blend (channels[c][i], (c < dryChannels && i < drySamples) ? dry.getSample (c, i) : 0.0f,
                                    a);
    }
}
} // namespace DryWet
