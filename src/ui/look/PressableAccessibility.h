#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KavrinGUI
{
// Makes a custom clickable component a button to assistive technology: one
// press action, no value or text interfaces; title and descriptions come from
// the component.
class PressableAccessibility : public juce::AccessibilityHandler
{
public:
    PressableAccessibility (juce::Component& component, std::function<void()> onPress);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressableAccessibility)
};
} // namespace KavrinGUI
