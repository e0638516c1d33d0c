#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A two-segment switch: toggle state off selects segment A (left), on selects
// segment B (right). A release over a half selects that half; clicks never
// simply toggle.
class ScopeSegmentedControl : public juce::Button
{
public:
    ScopeSegmentedControl (const juce::String& labelA, const juce::String& labelB, const juce::String& tooltipA,
                           const juce::String& tooltipB, float fontHeight);

    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::String getTooltip() override;

private:
    juce::String labelA, labelB;
    juce::String tooltipA, tooltipB;
    float fontHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeSegmentedControl)
};
