#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Shows a slider's value in the editor's bubble while the slider is dragged,
// and lets the bubble hide 500 ms after the drag ends. Must be destroyed
// before its slider.
class OrvaneValueMagnifierAttachment : public juce::Slider::Listener
{
public:
    OrvaneValueMagnifierAttachment (juce::Slider& slider, std::function<juce::String()> textProvider);
    ~OrvaneValueMagnifierAttachment() override;

    // Shows the present text at once, if the slider is enabled and has a host.
    void present();

    // Starts the hide timer of the slider's host bubble, if there is a host.
    void scheduleHide();

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

private:
    juce::Slider& slider;
    std::function<juce::String()> textProvider;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneValueMagnifierAttachment)
};
