#include "ui/look/OrvaneMagnifiedRotaryControl.h"

void OrvaneMagnifiedRotaryControl::mouseDown (const juce::MouseEvent& e)
{
    setMouseDragSensitivity (e.mods.isShiftDown() ? kFineDragPixels : kNormalDragPixels);
    KavrinRotaryControl::mouseDown (e);
}

bool OrvaneMagnifiedRotaryControl::keyPressed (const juce::KeyPress& key)
{
    const auto accepted = KavrinRotaryControl::keyPressed (key);

    if (accepted && onKeyboardValueChange)
        onKeyboardValueChange();

    return accepted;
}
