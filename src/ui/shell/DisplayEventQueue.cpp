#include "ui/shell/DisplayEventQueue.h"

// The framework's own connection is reached through its window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

#include "ui/shell/DisplayLossGuard.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

void DisplayEventQueue::takeUpWaitingEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || DisplayLossGuard::displayLost())
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto waiting = [&]
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what Xlib holds already: no request, no read from the connection.
        return x11->xEventsQueued (display, QueuedAlready);
    }();
    // The same callback the descriptor's turn runs: it handles every event Xlib holds.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
}

#else

void DisplayEventQueue::takeUpWaitingEvents() {}

#endif
