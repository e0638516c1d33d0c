#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The focus ring of the hand-made focusable controls: shown while the control
// holds the keyboard focus, unless a mouse click gave it that focus. The
// control marks mouse presses, its tick calls update, and paint draws the ring.
struct KeyboardFocusRing
{
    bool visible = false;
    bool fromMouse = false;

    // Returns whether the ring's visibility changed.
    bool update (const juce::Component& control)
    {
        const auto wasVisible = visible;
        if (control.hasKeyboardFocus (false))
        {
            visible = ! fromMouse;
        }
        else
        {
            fromMouse = false;
            visible = false;
        }
        return visible != wasVisible;
    }

    void paint (juce::Graphics& g, const juce::Component& control) const;

    // The ring's picture: a rounded outline just inside `area`.
    static void paintRing (juce::Graphics& g, juce::Rectangle<float> area);
};
