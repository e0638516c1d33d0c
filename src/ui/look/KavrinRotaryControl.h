#pragma once

#include "ui/look/PrimaryButtonSlider.h"

// A rotary knob dragged horizontally or vertically with the primary button,
// without a text box.
class KavrinRotaryControl : public PrimaryButtonSlider
{
public:
    KavrinRotaryControl();
    // Also gives the knob its own value-arc colour.
    explicit KavrinRotaryControl (juce::Colour fillColour);
    ~KavrinRotaryControl() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinRotaryControl)
};
