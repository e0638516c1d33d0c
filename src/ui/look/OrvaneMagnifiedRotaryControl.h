#pragma once

#include "ui/look/ClickAwayFocusRelease.h"
#include "ui/look/KavrinRotaryControl.h"

#include <functional>

// A knob with a Shift fine drag and a hook run after each key press that
// changed the value (the value bubble uses it). A click gives it the keyboard
// focus, so the arrow keys then step the knob that was clicked, each step an
// edit of its own.
class OrvaneMagnifiedRotaryControl : public KavrinRotaryControl
{
public:
    // Pixels of drag for the whole range: plain and with Shift held at the press.
    static constexpr int kNormalDragPixels = 250;
    static constexpr int kFineDragPixels = 2500;

    OrvaneMagnifiedRotaryControl();
    explicit OrvaneMagnifiedRotaryControl (juce::Colour fillColour);

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void()> onKeyboardValueChange;

private:
    juce::SharedResourcePointer<ClickAwayFocusRelease> focusRelease;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneMagnifiedRotaryControl)
};
