#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Knows whether its slider is in a drag, which a slider attachment turns into a
// parameter gesture. An owner holds a rebind until the drag is over, and closes
// the gesture itself when the attachment must go while the mouse is still down
// (the editor closed mid-drag): a host must never see a begin without its end.
// A held rebind belongs in the slider's onDragEnd, which the slider calls after
// every listener, the attachment's gesture end among them.
class SliderDragGuard : private juce::Slider::Listener
{
public:
    explicit SliderDragGuard (juce::Slider& sliderToWatch)
        : slider (sliderToWatch)
    {
        slider.addListener (this);
    }
    ~SliderDragGuard() override { slider.removeListener (this); }

    bool isDragging() const noexcept { return dragging; }

    // Ends the gesture that the drag opened on this parameter, if a drag is on;
    // the drag then counts as over.
    void closeGestureOn (juce::RangedAudioParameter* parameter)
    {
        if (dragging && parameter != nullptr)
            parameter->endChangeGesture();
        dragging = false;
    }

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { dragging = true; }
    void sliderDragEnded (juce::Slider*) override { dragging = false; }

    juce::Slider& slider;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderDragGuard)
};
