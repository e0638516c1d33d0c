#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace SliderKeyStep
{
// The keys a slider steps its value with: the arrows, without modifiers.
inline bool isStepKey (const juce::KeyPress& key)
{
    return ! key.getModifiers().isAnyModifierKeyDown()
           && (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey || key == juce::KeyPress::leftKey
               || key == juce::KeyPress::rightKey);
}

// Runs the slider's own key handling (`ownHandling`, taking the key and returning
// whether it took it). A step key is one edit, as a drag is: it runs inside drag
// notifications, so an attached parameter gets a gesture of its own (one undo step)
// and a host sees its begin and its end. A key that comes while the mouse drags the
// slider belongs to that drag's gesture.
template <typename OwnHandling>
bool press (juce::Slider& slider, const juce::KeyPress& key, OwnHandling&& ownHandling)
{
    std::optional<juce::Slider::ScopedDragNotification> edit;
    if (isStepKey (key) && slider.getThumbBeingDragged() < 0)
        edit.emplace (slider);
    return ownHandling (key);
}
} // namespace SliderKeyStep
