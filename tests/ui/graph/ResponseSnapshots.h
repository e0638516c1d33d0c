#pragma once

#include "ui/graph/FilterResponseModel.h"

// Stage snapshots as the response graph hands them to its model.
namespace ResponseSnapshots
{
using FilterResponseModel::StageResponseSnapshot;

// An enabled stage of the given type; the comb, formant and mix values keep their defaults.
inline StageResponseSnapshot stage (int type, float hz = 1000.0f, float q = 2.0f, float gainDb = 0.0f,
                                    double rate = 48000.0)
{
    StageResponseSnapshot s;
    s.filterType = type;
    s.enabled = true;
    s.frequencyHz = hz;
    s.resonance = q;
    s.gainDb = gainDb;
    s.sampleRate = rate;
    return s;
}

inline StageResponseSnapshot combStage (float hz, float feedback, float damping, double rate = 48000.0)
{
    auto s = stage (7, hz, 1.0f, 0.0f, rate);
    s.combFeedback = feedback;
    s.combDamping = damping;
    return s;
}

inline StageResponseSnapshot formantStage (float vowel, float amount, float hz = 1000.0f, float q = 4.0f)
{
    auto s = stage (8, hz, q);
    s.formantVowel = vowel;
    s.formantAmount = amount;
    return s;
}
} // namespace ResponseSnapshots
