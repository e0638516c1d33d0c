#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panels' selector: a plain combo box (empty name) drawn by the maker's
// combo-box drawing, bare text with a chevron.
class KavrinComboBox : public juce::ComboBox
{
public:
    KavrinComboBox() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinComboBox)
};
