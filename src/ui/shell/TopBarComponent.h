#pragma once

#include "ui/look/KavrinToggle.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/shell/ABCompareControls.h"
#include "ui/shell/KavrinBrandHeader.h"
#include "ui/shell/PresetStripComponent.h"
#include "ui/shell/UndoRedoControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class TheOrvaneAudioProcessor;

// The strip across the top of the window: the brand header with its logo and
// centred title, an invisible about button over the logo, the update badge
// (hidden until a newer version is known) and the right-hand cluster of
// undo/redo, preset strip, A/B compare and bypass. Its children poll the
// processor on the editor's tick; the bar itself polls nothing.
class TopBarComponent : public juce::Component
{
public:
    // The badge draws only its text: brand pink, a little see-through until hovered or pressed.
    class UpdateBadgeLookAndFeel : public OrvaneLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                             bool isButtonDown) override;
    };

    struct Layout
    {
        juce::Rectangle<int> aboutButton, updateBadge, bypassToggle, abCompare, presetStrip, undoRedo;
    };

    // Every cluster control is 22 high and centred; from the right edge: the bypass
    // slot (82, of which the toggle takes all but 18), a gap of 16, A/B (30), 16,
    // the strip (224), 16, undo/redo (48), each clipped to what is left. The about
    // button covers the logo; the badge starts 18 px after it.
    static Layout computeLayout (int width, int height, juce::Rectangle<float> logoBounds);

    explicit TopBarComponent (TheOrvaneAudioProcessor& processor);
    ~TopBarComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onAboutClicked;

    TheOrvaneAudioProcessor& processorRef;
    KavrinBrandHeader brandHeader;
    UpdateBadgeLookAndFeel updateBadgeLookAndFeel;
    juce::TextButton updateBadge;
    juce::String updateUrl;
    juce::TextButton aboutButton;
    KavrinToggle bypassToggle { "BYPASS", 1 };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    PresetStripComponent presetStrip;
    UndoRedoControls undoRedo;
    ABCompareControls abCompare;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
