#pragma once

// Keeps a broken connection to the display server from ending the host. Xlib ends the
// process when a connection breaks (the server ended, the remote display went away)
// unless the connection has an exit handler of its own; the plug-in's connections are
// its own to look after, whatever handlers the host set for its own.
//
// A broken connection answers nothing from then on: Xlib returns at once from every
// call on it. The framework's connection, the one the editor's windows live on, is then
// no longer watched by the event loop (it would report the broken connection at every
// turn), and no editor opens again in this process. Message thread.
class DisplayLossGuard
{
public:
    DisplayLossGuard() = delete;

    // Gives the framework's connection the handler (once; it opens the connection if no
    // window has yet).
    static void guardFrameworkDisplay();

    // Gives another connection of the plug-in's own (an Xlib Display*) the handler.
    static void guard (void* display);

    // Whether a connection of the plug-in's has broken.
    static bool displayLost() noexcept;
};
