#pragma once

#include <vector>

// A damped feedback comb tuned to a stage frequency: one delay line per channel
// whose loop delay is one period of the comb frequency, with a one-pole low-pass
// inside the feedback path. The band drives it per sample: first the sample's
// feedback and damping, then one call per channel.
class CombCore
{
public:
    struct CombLine
    {
        std::vector<float> buffer;
        int writeIndex = 0;
        float dampState = 0.0f;

        void clear() noexcept;
    };

    // The highest comb frequency as a fraction of the sample rate.
    static constexpr float kMaxFrequencyRatio = 0.25f;
    static constexpr float kMinFrequencyHz = 20.0f;
    static constexpr float kFallbackFrequencyHz = 800.0f;
    static constexpr float kMinDelaySamples = 4.0f;

    CombCore();

    // Sizes one line per channel (at least one) for the lowest comb frequency and clears them.
    void prepare (double sampleRate, int numChannels);

    // Zeroes every line, its write position and its damping state.
    void clear() noexcept;

    // Takes the sample's smoothed feedback and damping; call once per sample before the channels.
    void setSampleParameters (float smoothedFeedback, float smoothedDamping) noexcept;

    // One step of a channel's line on the driven sample; returns the raw comb output.
    float processSample (int channel, float driven, float channelFrequencyHz) noexcept;

    // The comb frequency a channel frequency maps to at a sample rate.
    static float limitFrequency (float frequencyHz, double sampleRate) noexcept;

    std::vector<CombLine> lines;
    int lineLength = 8;
    float delaySamples = kMinDelaySamples;
    float feedback = 0.0f;
    float damping = 0.0f;

private:
    double sampleRate = 44100.0;
};
