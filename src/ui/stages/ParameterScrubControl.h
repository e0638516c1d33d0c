#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// A control dragged vertically that writes its parameter itself, without an
// attachment. It owns the change gesture it opens, so that a host never sees a
// begin without an end: the gesture ends on release and also on every other
// way out of a drag (hidden, disabled, taken out of the window, rebound,
// destroyed, or a new press that arrives without the old release).
class ParameterScrubControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    // A drag opens its gesture only once it has moved more than this from the press.
    static constexpr float kDeadZonePixels = 3.0f;

    ParameterScrubControl();
    ~ParameterScrubControl() override;

    bool isPressed() const noexcept { return pressed; }
    bool isGestureActive() const noexcept { return gestureParameter != nullptr; }

    // Ends an open gesture and forgets the press; later drag events of the same
    // press change nothing.
    void abandonDrag();

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void enablementChanged() override;

protected:
    // A press: any open gesture ends first. Only the primary (left) button starts a
    // drag; another button's press returns false and its drag changes nothing.
    bool startPress (const juce::MouseEvent& e);

    // The distance moved up from the press point (negative when down), once the
    // drag has left the dead zone; the first such call opens the gesture on the
    // parameter. Nothing while inside the dead zone or without a press.
    std::optional<float> dragDistance (const juce::MouseEvent& e, juce::RangedAudioParameter& parameter);

    // Release: the gesture ends and the press is over.
    void finishPress();

    // A double click or wheel step: a complete gesture of its own (a drag's
    // open gesture ends first, so that gestures never nest).
    void writeAsOneGesture (juce::RangedAudioParameter& parameter, float normalisedValue);

    // Called by a periodic refresh: a drag whose control was hidden with one of
    // its ancestors (which tells the control nothing) is closed there.
    void abandonDragIfHidden();

    juce::Point<float> dragStart;

private:
    void endGesture();
    // This control and every ancestor visible; unlike isShowing(), whether the
    // window is on the desktop does not count.
    bool isVisibleInWindow() const;

    bool pressed = false;
    juce::RangedAudioParameter* gestureParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterScrubControl)
};
