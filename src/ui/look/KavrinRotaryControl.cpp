/*
 * Builds a knob without a text box; the colour constructor delegates to the default one, then sets
 * only the fill colour on the knob itself.
 */
#include "ui/look/KavrinRotaryControl.h"

KavrinRotaryControl::KavrinRotaryControl()
    : PrimaryButtonSlider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

KavrinRotaryControl::KavrinRotaryControl (juce::Colour fillColour)
    : KavrinRotaryControl()
{
    setColour (juce::Slider::rotarySliderFillColourId, fillColour);
}

KavrinRotaryControl::~KavrinRotaryControl() = default;
