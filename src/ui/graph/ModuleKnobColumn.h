#pragma once

#include "params/OrvaneParameterTable.h"
#include "ui/look/SliderDragGuard.h"
#include "ui/stages/LabelledKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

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

    // Places the caption, knob and value text in a column of the panel: from the top,
    // the caption 12 px high, 3 px, the knob's row 44 px with the 44 px knob centred
    // in it, 3 px and the value text 11 px, each no more than the height left.
    void layOut (int x, int top, int width, int height);
    // Lays out columns from x to the right, each 62 px wide and followed by a 10 px
    // gap, each no more than what remains of `remaining`; returns the x after them.
    static int layOutRow (std::initializer_list<ModuleKnobColumn*> columns, int x, int& remaining, int top, int height);

    SliderDragGuard dragGuard { knob };
    juce::RangedAudioParameter* parameter = nullptr;
};

namespace ModulePanel
{
// Heights taken one after another from the top of an area, each no more than what is
// left of it.
struct Bands
{
    int rest;
    int take (int wanted) noexcept
    {
        const auto taken = juce::jmin (wanted, rest);
        rest -= taken;
        return taken;
    }
};

// A module panel's background: a translucent rounded panel with a 1 px border.
void paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds);
} // namespace ModulePanel
