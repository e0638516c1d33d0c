#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse press decides where the keyboard focus is: a press on a control that takes
// the focus gives it that control; a press on anything else in the same window (a
// panel's background, a caption, the graph) leaves no control holding it. Without this the framework
// keeps the focus where it was, or hands it to the first focusable child of the
// pressed component, and arrow keys then move a control the user never clicked.
//
// One instance serves the process (the controls that take the focus on a click hold
// it through juce::SharedResourcePointer). It watches the mouse presses in the window
// of whichever component has the focus; a press in a menu (a window of its own) or
// in a call-out box leaves the focus alone.
class ClickAwayFocusRelease : private juce::FocusChangeListener, private juce::MouseListener
{
public:
    ClickAwayFocusRelease();
    ~ClickAwayFocusRelease() override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    void watch (juce::Component* window);

    juce::Component::SafePointer<juce::Component> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickAwayFocusRelease)
};
