#pragma once

#include <atomic>
#include <cstdint>

// The live values of one modulated stage, each with the value it starts with,
// in the order of the published record's words: VALUE (name, start) for a float
// value, FLAG (name) for the word that says Motion 2 is in transition (the
// stage's fades say it, not a sample). The record's valid word follows them all.
// The band's sources and the record start alike; a record no block has written
// is not valid, and readers take nothing from it.
#define ORVANE_STAGE_LIVE_WORDS(VALUE, FLAG)                                                                           \
    VALUE (frequencyHz, 800.0f)                                                                                        \
    VALUE (minFrequencyHz, 800.0f)                                                                                     \
    VALUE (maxFrequencyHz, 800.0f)                                                                                     \
    VALUE (leftFrequencyHz, 800.0f)                                                                                    \
    VALUE (rightFrequencyHz, 800.0f)                                                                                   \
    VALUE (motion1Value, 0.0f)                                                                                         \
    VALUE (formantAmount, 1.0f)                                                                                        \
    VALUE (formantVowel, 0.0f)                                                                                         \
    VALUE (gainDb, 0.0f)                                                                                               \
    VALUE (motion2Value, 0.0f)                                                                                         \
    VALUE (motion1RateHz, 2.0f)                                                                                        \
    VALUE (motion1DepthFactor, 1.0f)                                                                                   \
    FLAG (motion2Transitioning)                                                                                        \
    VALUE (m2OnlyFrequencyHz, 800.0f)

#define ORVANE_STAGE_LIVE_NONE(name)

// The stage's live values as plain floats: the per-sample sources the band
// keeps, and what a reader takes from a record.
struct StageLiveValues
{
#define ORVANE_STAGE_LIVE_VALUE(name, start) float name = start;
    ORVANE_STAGE_LIVE_WORDS (ORVANE_STAGE_LIVE_VALUE, ORVANE_STAGE_LIVE_NONE)
#undef ORVANE_STAGE_LIVE_VALUE
};

// Every value of StageLiveValues, for code that treats them alike.
inline constexpr float StageLiveValues::*kStageLiveFields[] = {
#define ORVANE_STAGE_LIVE_FIELD(name, start) &StageLiveValues::name,
    ORVANE_STAGE_LIVE_WORDS (ORVANE_STAGE_LIVE_FIELD, ORVANE_STAGE_LIVE_NONE)
#undef ORVANE_STAGE_LIVE_FIELD
};

// The live values of one modulated stage, written by the audio thread while the
// editor wants them and read by the response graph. Every word is a relaxed
// atomic: the reader tolerates a record that mixes two blocks.
struct StageLiveState
{
#define ORVANE_STAGE_LIVE_VALUE(name, start) std::atomic<float> name { start };
#define ORVANE_STAGE_LIVE_FLAG(name) std::atomic<std::uint32_t> name { 0 };
    ORVANE_STAGE_LIVE_WORDS (ORVANE_STAGE_LIVE_VALUE, ORVANE_STAGE_LIVE_FLAG)
#undef ORVANE_STAGE_LIVE_VALUE
#undef ORVANE_STAGE_LIVE_FLAG
    std::atomic<std::uint32_t> valid { 0 };

    // Audio thread: writes every word in order, the valid word last (relaxed
    // stores, no allocation).
    void publish (const StageLiveValues& values, bool transitioning) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
#define ORVANE_STAGE_LIVE_VALUE(name, start) name.store (values.name, relaxed);
#define ORVANE_STAGE_LIVE_FLAG(name) name.store (transitioning ? 1u : 0u, relaxed);
        ORVANE_STAGE_LIVE_WORDS (ORVANE_STAGE_LIVE_VALUE, ORVANE_STAGE_LIVE_FLAG)
#undef ORVANE_STAGE_LIVE_VALUE
#undef ORVANE_STAGE_LIVE_FLAG
        valid.store (1u, relaxed);
    }

    // Any thread: the values as last written, each word on its own (relaxed
    // loads), so two blocks may mix.
    StageLiveValues read() const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        StageLiveValues values;
#define ORVANE_STAGE_LIVE_VALUE(name, start) values.name = name.load (relaxed);
        ORVANE_STAGE_LIVE_WORDS (ORVANE_STAGE_LIVE_VALUE, ORVANE_STAGE_LIVE_NONE)
#undef ORVANE_STAGE_LIVE_VALUE
        return values;
    }

    bool isValid() const noexcept { return (valid.load (std::memory_order_relaxed) & 1u) != 0; }
};
