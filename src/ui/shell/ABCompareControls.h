#pragma once

#include "ui/shell/KeyboardFocusRing.h"
#include "ui/look/TickedPanel.h"

#include <functional>
#include <optional>

class TheOrvaneAudioProcessor;

// The "A | B" control of the top bar: shows which comparison slot is active and
// switches slots through the preset manager. It learns of every change of the
// active slot (its own, a host's state restore) from its 33 ms tick. Message thread.
class ABCompareControls : public juce::Component, public TickedPanel
{
public:
    // The two-half control: a release over a half asks for that slot, Space or
    // Return and the accessibility press ask for the inactive one.
    class ABSlotControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        ABSlotControl();

        std::function<void (bool selectA)> onSelect;
        bool showsSlotA = true;
        juce::String tooltipA { "Recall comparison state A." };
        juce::String tooltipB { "Recall comparison state B." };
        KeyboardFocusRing focusRing;
        bool describedSlotA = true;

        static juce::String descriptionFor (bool slotAActive);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        juce::String getTooltip() override;

    private:
        // Where the pointer last was over the control, from its own events; the
        // tooltip's half comes from here, so touch input and synthetic events work.
        std::optional<juce::Point<float>> pointerPosition;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABSlotControl)
    };

    explicit ABCompareControls (TheOrvaneAudioProcessor& processor);
    ~ABCompareControls() override;

    void resized() override;
    void tick() override;

    ABSlotControl& getSlotControl() noexcept { return slotControl; }

private:
    TheOrvaneAudioProcessor& processorRef;
    ABSlotControl slotControl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABCompareControls)
};
