#pragma once

#include "ui/look/KavrinLookAndFeelBase.h"

// The panels' enable and bypass switch: a toggle button (clicking toggles it,
// its name stays empty) drawn by the maker's toggle drawing in the style
// given by "kvToggleStyle".
class KavrinToggle : public juce::ToggleButton
{
public:
    KavrinToggle() = default;

    KavrinToggle (const juce::String& buttonText, int toggleStyle)
    {
        setButtonText (buttonText);
        getProperties().set (KavrinLookAndFeelBase::propToggleStyle, toggleStyle);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinToggle)
};
