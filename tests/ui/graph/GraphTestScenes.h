#pragma once

#include "params/OrvaneParamIDs.h"

#include <functional>

namespace GraphTestScenes
{
// Eight enabled stages of mixed types across the plot: a high pass, a +9 dB peak moved by
// Motion 1, a notch, a comb, a half-mixed formant, an all-pass, a -8 dB high shelf and a
// half-mixed band pass (the half mixes keep the composite on the plot). `set` takes a
// parameter identifier and a plain value.
inline void setEightMixedStages (const std::function<void (const juce::String&, float)>& set)
{
    struct Setting
    {
        int type;
        float octave, q, gainDb;
    };
    const Setting stages[] = {
        { 2, -4.5f, 0.7f, 0.0f }, { 6, -2.5f, 4.0f, 9.0f }, { 3, -1.0f, 8.0f, 0.0f }, { 7, -3.5f, 1.0f, 0.0f },
        { 8, 0.5f, 6.0f, 0.0f },  { 9, 1.5f, 2.0f, 0.0f },  { 5, 3.0f, 0.7f, -8.0f }, { 1, 2.2f, 3.0f, 0.0f },
    };
    const auto id = [] (int n, const char* suffix) { return OrvaneParamIDs::stageParam (n, suffix); };
    for (int n = 1; n <= 8; ++n)
    {
        const auto& s = stages[n - 1];
        set (id (n, "_enabled"), 1.0f);
        set (id (n, "_filterMode"), (float) s.type);
        set (id (n, "_octaveOffset"), s.octave);
        set (id (n, "_resonance"), s.q);
        set (id (n, "_gainDb"), s.gainDb);
    }
    set (id (4, "_combFeedback"), 0.6f);
    set (id (5, "_formantAmount"), 1.0f);
    set (id (5, "_formantVowel"), 2.0f);
    set (id (2, "_modDepthHz"), 300.0f);
    set (id (5, "_mixPercent"), 60.0f);
    set (id (8, "_mixPercent"), 50.0f);
}
} // namespace GraphTestScenes
