#pragma once

#include "ui/look/OrvaneMagnifiedLinearSlider.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"
#include "ui/look/SliderDragGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The three global controls that move every stage at once: Focus (the
// frequency anchor), Motion (the global motion intensity) and Spread (the
// factor on every stage's octave offset). Bound through attachments; each shows
// its value in a readout and, while dragged or keyed, in the editor's bubble.
class FocusSpreadComponent : public juce::Component
{
public:
    static constexpr int kKnobSize = 116;

    explicit FocusSpreadComponent (juce::AudioProcessorValueTreeState& state);
    ~FocusSpreadComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void updateMotionReadout();
    void updateSpreadReadout();

    // The readouts' and the bubble's texts. Values that cannot be shown fall
    // back to 1000 Hz, 100 % and 1.00x.
    static juce::String formatFocusHz (double hz);
    static juce::String formatMotionPercent (double percent);
    static juce::String formatSpreadMultiplier (double factor);

    juce::Label focusTitle, focusReadout;
    OrvaneMagnifiedRotaryControl focusKnob;
    juce::Label motionTitle, motionReadout;
    OrvaneMagnifiedRotaryControl motionKnob;
    juce::Label spreadTitle, spreadReadout, compressLabel, expandLabel;
    OrvaneMagnifiedLinearSlider spreadSlider;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    juce::AudioProcessorValueTreeState& state;

    // Each after its control, so that it goes first.
    std::unique_ptr<SliderAttachment> focusAttachment, motionAttachment, spreadAttachment;
    std::unique_ptr<OrvaneValueMagnifierAttachment> focusMagnifier, motionMagnifier, spreadMagnifier;
    // A slider taken away mid-drag never ends its attachment's gesture; these
    // know a drag is on, so the destructor can end it.
    SliderDragGuard focusGuard { focusKnob }, motionGuard { motionKnob }, spreadGuard { spreadSlider };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusSpreadComponent)
};
