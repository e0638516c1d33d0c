#pragma once

#include "engine/filters/SVFCore.h"

#include <array>
#include <complex>

// The formants of one vowel position: frequencies in Hz, gains in dB and resonator Qs.
struct VowelFormants
{
    float frequencyHz[3];
    float gainDb[3];
    float q[3];
};

// Three band-pass resonators on the formants of a vowel that morphs through
// A, E, I, O, U, moved so that their geometric centre sits on the stage
// frequency, blended with the driven input by the formant amount. The band
// drives it per sample: first the sample's vowel, Q and amount, then one call
// per channel.
class FormantCore
{
public:
    static constexpr int kNumFormants = 3;
    static constexpr float kMaxVowel = 4.0f;
    static constexpr float kMinFrequencyHz = 20.0f;
    static constexpr float kMaxFrequencyRatio = 0.45f;
    static constexpr float kFallbackFrequencyHz = 800.0f;
    static constexpr float kMinQ = 0.5f;
    static constexpr float kMaxQ = 200.0f;

    // One vowel: F1, F2, F3 in Hz, then the three gains in dB.
    using VowelRow = std::array<float, 6>;

    // Rows for positions 0 to 4: A, E, I, O, U.
    static const std::array<VowelRow, 5>& vowelTable() noexcept;

    // Frequencies and Qs interpolated in the log domain, gains linearly in dB.
    // Positions are limited to [0, 4]; a non-finite position reads as 0.
    static VowelFormants computeInterpolatedVowel (float vowel) noexcept;

    // The blend's response for drawing it, resolved once for a rate and a set of moved
    // formants and then taken at many points: cos t + sin t (g1 B1 + g2 B2 + g3 B3) with
    // t = amount pi / 2 (amount within 0 to 1), B the state-variable band-pass over its Q
    // (unit peak) and g the linear gains. A formant whose frequency, Q or gain is not
    // finite adds nothing.
    struct ComplexResponseShape
    {
        // Per formant: the band-pass denominator a2 z^2 + a1 z + a0 and the numerator
        // scale (gain x g / Q) of its (z^2 - 1).
        double a2[kNumFormants] {};
        double a1[kNumFormants] {};
        double a0[kNumFormants] {};
        double scale[kNumFormants] {};
        double dry = 1.0;
        double wet = 0.0;

        // The response at z = e^(j omega), and at count such points.
        std::complex<double> at (std::complex<double> z) const noexcept;
        void at (const std::complex<double>* z, int count, std::complex<double>* responses) const noexcept;
    };
    static ComplexResponseShape computeComplexResponseShape (double sampleRate, const float* frequencyHz,
                                                             const float* q, const float* gain, float amount) noexcept;
    // The response at one frequency; unity for a frequency or rate it cannot use.
    static std::complex<double> computeComplexResponse (double frequencyHz, double sampleRate, float f1, float f2,
                                                        float f3, float q1, float q2, float q3, float g1, float g2,
                                                        float g3, float amount) noexcept;

    // Zeroes the resonators' integrators.
    void reset() noexcept;

    // Takes the sample's modulated vowel, smoothed Q and modulated amount; call once
    // per sample before the channels.
    void setSampleParameters (float vowel, float smoothedQ, float amount) noexcept;

    // A chunk of samples on one or two channels, each sample with its own vowel, amount
    // and channel frequencies, the Q held over the chunk.
    static constexpr int kMaxChunk = 32;
    struct Chunk
    {
        int count = 0;       // 1 to kMaxChunk
        int numChannels = 0; // 1 or 2
        const float* vowel = nullptr;
        const float* amount = nullptr;
        const float* frequencyHz[2] {};
        const float* driven[2] {};
        float* raw[2] {};
        float smoothedQ = 1.0f;
        double sampleRate = 48000.0;
    };
    struct ChunkScratch;

    // Bit for bit what setSampleParameters and processSample give the chunk sample by
    // sample, and the core ends as they leave it; but the vowel maths, the formants'
    // frequencies, Qs and coefficients and the band weights are computed for the whole
    // chunk in lanes (eight samples to a vector where the processor has 256-bit lanes), the
    // second channel's only where its frequencies differ from the first's, and the
    // resonators then step without per-sample bookkeeping. A vowel or frequency that moves
    // every sample otherwise takes a call chain per sample and channel. False, with nothing
    // changed, where the lanes cannot take the chunk (reference renders, no vector lanes, a
    // rate the float tangent does not take): then step it sample by sample.
    bool processChunk (const Chunk& chunk, ChunkScratch& scratch) noexcept;

    // One step of a channel (0 or 1) on the driven sample; returns the raw blend.
    float processSample (int channel, float driven, float channelFrequencyHz, double sampleRate) noexcept;

    // Set for reference renders: the vowel maths takes the library's exp, pow and cbrt
    // instead of the own e^x, and the resonators the tangent whose float is the library's
    // instead of the float one. The band sets it once per block.
    bool libraryFunctions = false;

    // Per formant, with a fourth lane that repeats the third, so that the three
    // resonators are computed and stepped together as one vector.
    static constexpr int kLanes = 4;
    alignas (16) float frequencyHz[kLanes] { 730.0f, 1090.0f, 2440.0f, 2440.0f };
    alignas (16) float gain[kLanes] { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float q[kLanes] { 8.0f, 10.0f, 14.0f, 14.0f };

    // The values derived from a chunk's vowels, sample by sample: the three formant
    // frequencies and their geometric centre, and the three linear gains.
    struct PreparedVowels
    {
        alignas (32) float vowel[kMaxChunk] {};
        alignas (32) float frequencyHz[kNumFormants + 1][kMaxChunk] {};
        alignas (32) float gain[kNumFormants][kMaxChunk] {};
    };

    // A chunk's working values (kept outside the core: the stages of a chain share one).
    struct ChunkScratch
    {
        PreparedVowels vowels;
        // Per channel: its frequency, and per formant the moved frequency, Q and
        // coefficients, sample by sample.
        struct Channel
        {
            alignas (32) float frequencyHz[kMaxChunk] {};
            alignas (32) float movedHz[kNumFormants][kMaxChunk] {};
            alignas (32) float q[kNumFormants][kMaxChunk] {};
            alignas (32) float g[kNumFormants][kMaxChunk] {};
            alignas (32) float a1[kNumFormants][kMaxChunk] {};
            alignas (32) float k[kNumFormants][kMaxChunk] {};
        };
        Channel channels[2];
        // Per sample, four lanes as the resonators step (the spare lane repeating the third
        // formant): each channel's g, g + k and a1, and the band weights (gain / Q).
        alignas (16) float g[2][kMaxChunk][kLanes] {};
        alignas (16) float gPlusK[2][kMaxChunk][kLanes] {};
        alignas (16) float a1[2][kMaxChunk][kLanes] {};
        alignas (16) float bandWeight[kMaxChunk][kLanes] {};
        float dryWeight[kMaxChunk] {};
        float formantWeight[kMaxChunk] {};
    };

private:
    void setVowelWithOwnExp (float vowel) noexcept;
    void takeSampleParameters (float vowel, float smoothedQ, float amount, const PreparedVowels* prepared,
                               int preparedIndex) noexcept;
    void takePreparedVowel (const PreparedVowels& prepared, int index) noexcept;
    void takeAmount (float amount) noexcept;
    void limitQs (float smoothedQ) noexcept;
    void moveFormants (float channelFrequencyHz, double sampleRate) noexcept;
    void updateCoefficients (double sampleRate) noexcept;
    float stepResonators (int channel, float driven) noexcept;

    // The vowel's untransposed frequencies and Qs and their geometric centre for this sample.
    alignas (16) float vowelFrequencyHz[kLanes] { 730.0f, 1090.0f, 2440.0f, 2440.0f };
    alignas (16) float vowelQ[kLanes] { 730.0f / 90.0f, 1090.0f / 110.0f, 2440.0f / 170.0f, 2440.0f / 170.0f };
    float centreHz = 1247.5f;
    // gain / q per formant, for the band taps.
    alignas (16) float bandWeight[kLanes] { 1.0f / 8.0f, 1.0f / 10.0f, 1.0f / 14.0f, 1.0f / 14.0f };
    float dryWeight = 1.0f;
    float formantWeight = 0.0f;
    // The amount the two weights above belong to (sin 0 = 0, cos 0 = 1).
    float lastAmount = 0.0f;
    // The vowel and Q the values above were derived from, once there are any.
    float lastVowel = 0.0f;
    float lastSmoothedQ = 0.0f;
    bool vowelKept = false;
    bool vowelFromLibrary = false;

    // The channel frequency and rate frequencyHz and the coefficients were last
    // moved to; cleared when vowel or Q change.
    float movedForFrequencyHz = 0.0f;
    double movedForRate = 0.0;
    bool formantsMoved = false;

    // The resonators' coefficients (with g + k, as the step takes it) and the
    // frequencies, Qs and rate they were computed for: a second channel on the
    // same frequency, or a setting that holds still, skips the tangents.
    SvfCoefficientLanes coefficients;
    alignas (16) float gPlusK[kLanes] {};
    alignas (16) float coefficientFrequencyHz[kLanes] {};
    alignas (16) float coefficientQ[kLanes] {};
    double coefficientRate = 0.0;
    bool coefficientsValid = false;
    bool coefficientsFromLibrary = false;

    // Integrators per channel, one lane per resonator.
    alignas (16) float integrator1[2][kLanes] {};
    alignas (16) float integrator2[2][kLanes] {};
};
