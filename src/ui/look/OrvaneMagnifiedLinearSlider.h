#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A linear slider whose Shift drag moves the value finely and relative to the
// press point; otherwise it jumps to the mouse as usual. Its owner sets the
// style, text box and drawing properties.
class OrvaneMagnifiedLinearSlider : public juce::Slider
{
public:
    static constexpr int kFineDragPixels = 2500;

    OrvaneMagnifiedLinearSlider() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isFineDragActive() const noexcept { return fineDragActive; }

    std::function<void()> onKeyboardValueChange;

private:
    bool fineDragActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneMagnifiedLinearSlider)
};
