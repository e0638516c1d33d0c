#pragma once

#include <atomic>
#include <cstdint>

// The live values of one modulated stage, written by the audio thread while the
// editor wants them and read by the response graph. Every word is a relaxed
// atomic: the reader tolerates a record that mixes two blocks.
struct StageLiveState
{
    std::atomic<float> frequencyHz { 800.0f };
    std::atomic<float> minFrequencyHz { 800.0f };
    std::atomic<float> maxFrequencyHz { 800.0f };
    std::atomic<float> leftFrequencyHz { 800.0f };
    std::atomic<float> rightFrequencyHz { 800.0f };
    std::atomic<float> motion1Value { 0.0f };
    std::atomic<float> formantAmount { 0.0f };
    std::atomic<float> formantVowel { 0.0f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<float> motion2Value { 0.0f };
    std::atomic<float> motion1RateHz { 2.0f };
    std::atomic<float> motion1DepthFactor { 1.0f };
    std::atomic<std::uint32_t> motion2Transitioning { 0 };
    std::atomic<float> m2OnlyFrequencyHz { 800.0f };
    std::atomic<std::uint32_t> valid { 0 };
};
