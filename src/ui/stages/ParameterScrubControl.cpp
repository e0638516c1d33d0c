/*
 * Tracks one vertical drag and the change gesture that belongs to it. startPress sets pressed, and
 * dragDistance stores the parameter in gestureParameter when it opens the gesture. The ways out
 * all go through endGesture, which does nothing when no drag gesture is open.
 */
#include "ui/stages/ParameterScrubControl.h"

#include <cmath>
#include <utility>

ParameterScrubControl::ParameterScrubControl() { setMouseCursor (juce::MouseCursor::UpDownResizeCursor); }

ParameterScrubControl::~ParameterScrubControl() { endGesture(); }

void ParameterScrubControl::endGesture()
{
    // The pointer is cleared before the call, so if ending the gesture leads back here, it is not
    // ended twice.
    if (auto* parameter = std::exchange (gestureParameter, nullptr))
        parameter->endChangeGesture();
}

void ParameterScrubControl::abandonDrag()
{
    const auto wasPressed = std::exchange (pressed, false);
    endGesture();
    if (wasPressed)
        repaint();
}

bool ParameterScrubControl::isVisibleInWindow() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void ParameterScrubControl::abandonDragIfHidden()
{
    if (pressed && ! isVisibleInWindow())
        abandonDrag();
}

void ParameterScrubControl::visibilityChanged()
{
    if (! isVisible())
        abandonDrag();
}

void ParameterScrubControl::parentHierarchyChanged()
{
    // The parent test is needed on its own: a removed control may still be visible itself, and
    // with no ancestors left the walk would return true.
    if (getParentComponent() == nullptr || ! isVisibleInWindow())
        abandonDrag();
}

void ParameterScrubControl::enablementChanged()
{
    if (! isEnabled())
        abandonDrag();
}

bool ParameterScrubControl::startPress (const juce::MouseEvent& e)
{
    // A press that comes while a gesture is still open means the release of the
    // last one never arrived (the mouse was taken elsewhere): close it first.
    endGesture();
    const auto wasPressed = std::exchange (pressed, e.mods.isLeftButtonDown());
    dragStart = e.position;
    if (wasPressed && ! pressed)
        repaint();
    return pressed;
}

std::optional<float> ParameterScrubControl::dragDistance (const juce::MouseEvent& e,
                                                          juce::RangedAudioParameter& parameter)
{
    if (! pressed)
        return std::nullopt;

    const auto dy = dragStart.y - e.position.y;
    if (gestureParameter == nullptr)
    {
        // Guards only the opening. Exactly 3 px up still returns nothing, 4 px opens the gesture
        // and returns the full 4, and moving back to 2 px then returns 2.
        if (std::abs (dy) <= kDeadZonePixels)
            return std::nullopt;
        parameter.beginChangeGesture();
        gestureParameter = &parameter;
    }
    return dy;
}

void ParameterScrubControl::finishPress()
{
    endGesture();
    pressed = false;
    repaint();
}

void ParameterScrubControl::writeAsOneGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // The press itself stays on, so if the drag continues outside the dead zone, dragDistance
    // opens a new gesture.
    endGesture();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
