#pragma once

#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One knob of a panel as the user sees it: caption over knob over value text,
// the knob's parameter attachment and its value bubble. The attachment and the
// bubble are declared after the knob, so they go first.
struct LabelledKnob
{
    using Formatter = juce::String (*) (double);

    LabelledKnob() = default;
    explicit LabelledKnob (juce::Colour fillColour)
        : knob (fillColour)
    {
    }

    // Styles the caption and value text and adds the three to the parent, hidden
    // unless asked to be visible.
    void addTo (juce::Component& parent, const juce::String& caption, bool visible = false);
    // Keeps the value text and the bubble equal to the formatter applied to the
    // knob's value, whatever moves it: a drag, automation or a rebinding.
    void showValuesAs (Formatter formatter);
    // Caption, knob and value text shown (and taking clicks) or hidden.
    void setShown (bool shown);
    // Caption, knob and value text where another's are.
    void placeLike (const LabelledKnob& other);
    void setAlpha (float alpha);
    // While the user drags it, the knob's gesture on its parameter is open.
    bool isDragging() const { return knob.getThumbBeingDragged() >= 0; }

    juce::Label title;
    OrvaneMagnifiedRotaryControl knob;
    juce::Label readout;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    std::unique_ptr<OrvaneValueMagnifierAttachment> magnifier;

    JUCE_DECLARE_NON_COPYABLE (LabelledKnob)
};
