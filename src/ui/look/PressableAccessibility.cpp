#include "ui/look/PressableAccessibility.h"

namespace KavrinGUI
{
PressableAccessibility::PressableAccessibility (juce::Component& component, std::function<void()> onPress)
    : juce::AccessibilityHandler (
        component, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, std::move (onPress)))
{
}
} // namespace KavrinGUI
