/*
 * Chooses the knob's drag speed at each press and sends keys through SliderKeyStep::press, handing
 * it the base class's key handler.
 */
#include "ui/look/OrvaneMagnifiedRotaryControl.h"

#include "ui/look/SliderKeyStep.h"

OrvaneMagnifiedRotaryControl::OrvaneMagnifiedRotaryControl() { setWantsKeyboardFocus (true); }

OrvaneMagnifiedRotaryControl::OrvaneMagnifiedRotaryControl (juce::Colour fillColour)
    : KavrinRotaryControl (fillColour)
{
    setWantsKeyboardFocus (true);
}

void OrvaneMagnifiedRotaryControl::mouseDown (const juce::MouseEvent& e)
{
    // Set on each press, before the base sees it, so a plain drag after a fine one is back to 250
    // px. Changing Shift mid-drag has no effect.
    setMouseDragSensitivity (e.mods.isShiftDown() ? kFineDragPixels : kNormalDragPixels);
    KavrinRotaryControl::mouseDown (e);
}

bool OrvaneMagnifiedRotaryControl::keyPressed (const juce::KeyPress& key)
{
    const auto accepted = SliderKeyStep::press (
        *this, key, [this] (const juce::KeyPress& k) { return KavrinRotaryControl::keyPressed (k); });

    if (accepted && onKeyboardValueChange)
        onKeyboardValueChange();

    return accepted;
}
