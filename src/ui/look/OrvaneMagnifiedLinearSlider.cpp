#include "ui/look/OrvaneMagnifiedLinearSlider.h"

#include "ui/look/SliderKeyStep.h"

OrvaneMagnifiedLinearSlider::OrvaneMagnifiedLinearSlider() { setWantsKeyboardFocus (true); }

void OrvaneMagnifiedLinearSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() && e.mods.isLeftButtonDown())
    {
        fineDragActive = true;
        // Not snapping makes the drag relative, at the fine sensitivity.
        setSliderSnapsToMousePosition (false);
        setMouseDragSensitivity (kFineDragPixels);
    }

    PrimaryButtonSlider::mouseDown (e);
}

void OrvaneMagnifiedLinearSlider::mouseUp (const juce::MouseEvent& e)
{
    PrimaryButtonSlider::mouseUp (e);

    // The sensitivity stays: it has no effect while the slider follows the mouse.
    if (fineDragActive)
    {
        fineDragActive = false;
        setSliderSnapsToMousePosition (true);
    }
}

bool OrvaneMagnifiedLinearSlider::keyPressed (const juce::KeyPress& key)
{
    const auto accepted = SliderKeyStep::press (
        *this, key, [this] (const juce::KeyPress& k) { return PrimaryButtonSlider::keyPressed (k); });

    if (accepted && onKeyboardValueChange)
        onKeyboardValueChange();

    return accepted;
}
