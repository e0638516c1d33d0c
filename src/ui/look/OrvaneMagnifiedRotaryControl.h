#pragma once

#include "ui/look/KavrinRotaryControl.h"

#include <functional>

// A knob with a Shift fine drag and a hook run after each key press that
// changed the value (the value bubble uses it).
class OrvaneMagnifiedRotaryControl : public KavrinRotaryControl
{
public:
    // Pixels of drag for the whole range: plain and with Shift held at the press.
    static constexpr int kNormalDragPixels = 250;
    static constexpr int kFineDragPixels = 2500;

    using KavrinRotaryControl::KavrinRotaryControl;

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void()> onKeyboardValueChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneMagnifiedRotaryControl)
};
