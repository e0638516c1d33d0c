#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob dragged horizontally or vertically, without a text box.
class KavrinRotaryControl : public juce::Slider
{
public:
    KavrinRotaryControl();
    // Also gives the knob its own value-arc colour.
    explicit KavrinRotaryControl (juce::Colour fillColour);
    ~KavrinRotaryControl() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinRotaryControl)
};
