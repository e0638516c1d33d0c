#pragma once

// Takes up the display events that wait in Xlib's queue of the framework's connection,
// the one the editor's windows live on.
//
// The framework's event loop learns of events only when the connection's descriptor has
// something to read. Its own calls on the connection between turns (a paint's check for
// its finished copies, a sync) read whatever the server had sent into Xlib's queue, and
// the descriptor then stays quiet: those events (a window manager's resize, an expose, a
// key) would wait for the next byte from the server, which does not come while nothing
// else happens on the screen. The editor's tick asks here at every turn.
//
// Message thread. Does nothing without a display, once it broke, or elsewhere than X.
class DisplayEventQueue
{
public:
    DisplayEventQueue() = delete;

    static void takeUpWaitingEvents();
};
