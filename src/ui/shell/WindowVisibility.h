#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether a component's window can be seen on the screen at all: the component is
// showing (visible, on a desktop window that is not minimised), the window is mapped
// together with every window around it (a host hides or minimises its own window, in
// which a plug-in's window sits, without the framework knowing), and the display
// server has not reported the window fully covered by others. Nothing can be seen once a
// connection to the display has broken.
//
// Under X the last two are asked of the display server on a connection of this
// process's own, opened with Xlib at run time as the framework opens it: the server
// reports coverage only to a client that asked for it, and the framework does not.
// Elsewhere, and without a display, only the first is known. Message thread only.
class WindowVisibility
{
public:
    WindowVisibility();
    ~WindowVisibility();

    bool canBeSeen (juce::Component& component);

private:
    // The native window last asked about; the server reports its coverage from then on.
    void* watchedWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (WindowVisibility)
};
