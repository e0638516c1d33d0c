/*
 * Ties the given callback to the press action of a button-role accessibility handler, which takes
 * ownership of the callback.
 */
#include "ui/look/PressableAccessibility.h"

namespace KavrinGUI
{
PressableAccessibility::PressableAccessibility (juce::Component& owner, std::function<void()> onPress)
    : juce::AccessibilityHandler (
        owner, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, std::move (onPress)))
{
}
} // namespace KavrinGUI
