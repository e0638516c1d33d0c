#pragma once

#include "engine/SVFCore.h"

#include <array>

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

    // Zeroes the resonators' integrators.
    void reset() noexcept;

    // Takes the sample's modulated vowel, smoothed Q and modulated amount; call once
    // per sample before the channels.
    void setSampleParameters (float vowel, float smoothedQ, float amount) noexcept;

    // One step of a channel (0 or 1) on the driven sample; returns the raw blend.
    float processSample (int channel, float driven, float channelFrequencyHz, double sampleRate) noexcept;

    // Set for reference renders: the vowel maths takes the library's exp, pow and cbrt
    // instead of the own e^x. The band sets it once per block.
    bool libraryFunctions = false;

    std::array<TwoChannelSvf, kNumFormants> resonators;
    float frequencyHz[kNumFormants] { 730.0f, 1090.0f, 2440.0f };
    float gain[kNumFormants] { 1.0f, 1.0f, 1.0f };
    float q[kNumFormants] { 8.0f, 10.0f, 14.0f };

private:
    void setVowelWithOwnExp (float vowel) noexcept;

    // The vowel's untransposed frequencies and their geometric centre for this sample.
    float vowelFrequencyHz[kNumFormants] { 730.0f, 1090.0f, 2440.0f };
    float centreHz = 1247.5f;
    float dryWeight = 1.0f;
    float formantWeight = 0.0f;
    // The amount the two weights above belong to (sin 0 = 0, cos 0 = 1).
    float lastAmount = 0.0f;
    // The vowel and Q the values above were derived from, once there are any.
    VowelFormants keptFormants {};
    float lastVowel = 0.0f;
    float lastSmoothedQ = 0.0f;
    bool vowelKept = false;
};
