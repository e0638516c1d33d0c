#pragma once

#include "params/OrvaneParameterTable.h"
#include "ui/look/SliderDragGuard.h"
#include "ui/stages/LabelledKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One knob column of a module panel (Drift, Sidechain): a labelled knob bound to
// a global parameter for the panel's life, returning to the parameter's default
// on double click, and the guard that closes its gesture when the panel goes
// mid-drag.
struct ModuleKnobColumn : LabelledKnob
{
    // Adds the caption, knob and value text to the panel, shown, and binds the knob.
    void build (juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                OrvaneParameterSlots::GlobalParam slot, const char* caption, Formatter formatter, const char* tooltip);
    // Ends the gesture of a drag still running (the panel goes before the release).
    void closeHeldGesture() { dragGuard.closeGestureOn (parameter); }

    SliderDragGuard dragGuard { knob };
    juce::RangedAudioParameter* parameter = nullptr;
};
