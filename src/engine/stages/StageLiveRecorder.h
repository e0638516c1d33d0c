#pragma once

#include "engine/modulation/ModulationMapping.h"
#include "engine/stages/StageLiveState.h"

#include <algorithm>

// Keeps a stage's live values as its samples are mapped and copies them into the
// published record at the end of the block.
struct StageLiveRecorder
{
    // The per-sample sources of the stage's published live record.
    StageLiveValues values;

    // The block's frequency range starts at the last sample of the block before.
    void startBlock() noexcept { values.minFrequencyHz = values.maxFrequencyHz = values.frequencyHz; }

    // A sample's modulated frequency widens the block's range.
    void takeFrequency (float frequencyHz) noexcept
    {
        values.minFrequencyHz = std::min (values.minFrequencyHz, frequencyHz);
        values.maxFrequencyHz = std::max (values.maxFrequencyHz, frequencyHz);
    }

    // The range widened by count frequencies as the mapping gives them (finite and at least
    // 20 Hz, so the order they are taken in changes nothing), four at a time.
    void takeFrequencies (const float* frequencyHz, int count) noexcept
    {
        using Lanes::Float4;
        int k = 0;
        if (count >= Lanes::kWidth4)
        {
            Float4 low = Lanes::load<Float4> (frequencyHz), high = low;
            for (k = Lanes::kWidth4; k + Lanes::kWidth4 <= count; k += Lanes::kWidth4)
            {
                const auto f = Lanes::load<Float4> (frequencyHz + k);
                low = Lanes::min (low, f);
                high = Lanes::max (high, f);
            }
            for (int j = 0; j < Lanes::kWidth4; ++j)
            {
                takeFrequency (low[j]);
                takeFrequency (high[j]);
            }
        }
        for (; k < count; ++k)
            takeFrequency (frequencyHz[k]);
    }

    // The values that are the last sample's own (all but the frequency range).
    void takeSample (const ModulationMapping::Result& r) noexcept
    {
        values.frequencyHz = r.frequencyHz;
        values.leftFrequencyHz = r.leftFrequencyHz;
        values.rightFrequencyHz = r.rightFrequencyHz;
        values.motion1Value = r.motion1Value;
        values.formantAmount = r.formantAmount;
        values.formantVowel = r.formantVowel;
        values.gainDb = r.gainDb;
        values.motion2Value = r.motion2Value;
        values.motion1RateHz = r.motion1RateHz;
        values.motion1DepthFactor = r.motion1DepthFactor;
        values.m2OnlyFrequencyHz = r.m2OnlyFrequencyHz;
    }

    // Copies the values into the record (audio thread, relaxed stores). A comb cannot
    // tune above a quarter of the rate: its frequencies are published as it uses them.
    void publish (StageLiveState& record, bool combLimits, double chainSampleRate,
                  bool motion2Transitioning) const noexcept;
};
