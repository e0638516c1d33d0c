#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The floating bubble that shows a control's value in large type while it is
// dragged or keyed. One per editor; it hides itself when its timer fires.
class OrvaneValueMagnifier : public juce::Component, public juce::Timer
{
public:
    static constexpr float kFontHeight = 26.0f;
    static constexpr int kGapToTarget = 8;
    static constexpr int kHideDelayMs = 500;

    OrvaneValueMagnifier();

    // Shows the bubble with this text above the target (below it when there is
    // no room), kept inside the parent, and stops a pending hide.
    void present (juce::Component& target, const juce::String& text);

    // Where the bubble goes for a target area within a parent of the given size.
    static juce::Rectangle<int> placeBubble (juce::Rectangle<int> targetInParent, int textWidth, int parentWidth,
                                             int parentHeight);

    juce::Component* getTarget() const noexcept { return target.getComponent(); }
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    juce::Component::SafePointer<juce::Component> target;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneValueMagnifier)
};
