#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

// A slider moved by the primary (left) button only. A press of any other button
// changes no value and opens no gesture: its drag and release are ignored, and a
// double click of another button resets nothing. The press still gives the
// slider the keyboard focus as a click does.
class PrimaryButtonSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown (const juce::MouseEvent& e) override
    {
        ignoringPress = ! e.mods.isLeftButtonDown();
        if (! ignoringPress)
            juce::Slider::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! ignoringPress)
            juce::Slider::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! std::exchange (ignoringPress, false))
            juce::Slider::mouseUp (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (e.mods.isLeftButtonDown())
            juce::Slider::mouseDoubleClick (e);
    }

    // Whether the press under way is one of another button, whose events are ignored.
    bool isIgnoringPress() const noexcept { return ignoringPress; }

private:
    bool ignoringPress = false;
};
