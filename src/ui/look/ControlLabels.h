#pragma once

#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The two label styles a control panel shows around its knobs: a field's title
// above it and its value readout below it.
namespace ControlLabels
{
inline void setupFieldTitle (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (10.0f));
    label.setColour (juce::Label::textColourId, OrvanePalette::controlTitleColour);
}

inline void setupReadout (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().regular (10.5f));
    label.setColour (juce::Label::textColourId, OrvanePalette::textPrimary);
}
} // namespace ControlLabels
