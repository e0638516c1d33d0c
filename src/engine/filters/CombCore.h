#pragma once

#include <complex>
#include <vector>

// A damped feedback comb tuned to a stage frequency: one delay line per channel
// whose loop delay is one period of the comb frequency, with a one-pole low-pass
// inside the feedback path. The band drives it per sample: first the sample's
// feedback and damping, then one call per channel; or a chunk of samples at once.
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

    // A chunk of samples on one or two channels, each sample with its own channel
    // frequencies, the feedback and damping held over the chunk.
    static constexpr int kMaxChunk = 32;
    struct Chunk
    {
        int count = 0;       // 1 to kMaxChunk
        int numChannels = 0; // 1 or 2
        const float* frequencyHz[2] {};
        const float* driven[2] {};
        float* raw[2] {};
        // The smoothed values setSampleParameters takes.
        float feedback = 0.0f;
        float damping = 0.0f;
    };

    // Bit for bit what setSampleParameters and processSample give the chunk sample by
    // sample (channel 0 first), and the core ends as they leave it; but every sample's
    // delay, its whole and fractional parts and the line positions are computed for the
    // whole chunk in lanes (eight to a vector where the processor has 256-bit lanes), so
    // that the line steps carry nothing else. A frequency that moves every sample otherwise
    // takes a division, clamps and wrap tests per sample and channel.
    void processChunk (const Chunk& chunk) noexcept;

    // The comb frequency a channel frequency maps to at a sample rate.
    static float limitFrequency (float frequencyHz, double sampleRate) noexcept;

    // The comb's response at a frequency, for drawing it: 1 / (1 - b L T) with the loop
    // low-pass L = (1 - d) / (1 - d z^-1) and the delay T = z^-N ((1 - r) + r z^-1) for a
    // delay of N + r samples (at least 4), b the feedback within +-0.999 and d the
    // damping within 0 to 0.999. Unity for a frequency or rate it cannot use or a
    // delay, feedback or damping that is not finite. Touches no line.
    static std::complex<double> computeComplexResponse (double frequencyHz, double sampleRate, float delaySamples,
                                                        float feedback, float damping) noexcept;
    // The same at count points, each given by its angle omega = 2 pi f / rate and
    // z = e^(j omega) already taken, so that a curve over many stages takes each point's
    // sine and cosine once (and the points' work overlaps).
    static void computeComplexResponses (const double* omega, const std::complex<double>* z, int count,
                                         float delaySamples, float feedback, float damping,
                                         std::complex<double>* responses) noexcept;

    std::vector<CombLine> lines;
    int lineLength = 8;
    float delaySamples = kMinDelaySamples;
    float feedback = 0.0f;
    float damping = 0.0f;

private:
    double sampleRate = 44100.0;
};
