#pragma once

#include "ui/look/ClickAwayFocusRelease.h"
#include "ui/look/PrimaryButtonSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A linear slider whose Shift drag moves the value finely and relative to the
// press point; otherwise it jumps to the mouse as usual. Its owner sets the
// style, text box and drawing properties. A click gives it the keyboard focus,
// so the arrow keys then step it, each step an edit of its own.
class OrvaneMagnifiedLinearSlider : public PrimaryButtonSlider
{
public:
    static constexpr int kFineDragPixels = 2500;

    OrvaneMagnifiedLinearSlider();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isFineDragActive() const noexcept { return fineDragActive; }

    std::function<void()> onKeyboardValueChange;

private:
    bool fineDragActive = false;
    juce::SharedResourcePointer<ClickAwayFocusRelease> focusRelease;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneMagnifiedLinearSlider)
};
