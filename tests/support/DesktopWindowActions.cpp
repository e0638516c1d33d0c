/*
 * Changes a native window from outside the framework, over an X connection opened and closed
 * within each call. The public functions hand withDisplay() a small action; it checks that Xlib
 * loaded, runs the action, waits for the server and disconnects. Minimise and restore go as
 * messages to the window manager, while the others act on the window directly. A true result means
 * that the requests were sent, not that a window manager obeyed.
 */
#include "support/DesktopWindowActions.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Xlib opened at run time, as the framework itself does.
struct Xlib
{
    // Must stay the first member: initialisers run in declaration order, and each load() below
    // reads this handle.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY);
    // decltype takes only the type from the header, so the test binary needs no link to libX11.
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> ("XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> ("XCloseDisplay");
    decltype (&XSync) sync = load<decltype (&XSync)> ("XSync");
    decltype (&XInternAtom) internAtom = load<decltype (&XInternAtom)> ("XInternAtom");
    decltype (&XChangeProperty) changeProperty = load<decltype (&XChangeProperty)> ("XChangeProperty");
    decltype (&XMapWindow) mapWindow = load<decltype (&XMapWindow)> ("XMapWindow");
    decltype (&XUnmapWindow) unmapWindow = load<decltype (&XUnmapWindow)> ("XUnmapWindow");
    decltype (&XSendEvent) sendEvent = load<decltype (&XSendEvent)> ("XSendEvent");
    decltype (&XResizeWindow) resizeWindow = load<decltype (&XResizeWindow)> ("XResizeWindow");

    template <typename Function>
    Function load (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    bool usable() const
    {
        return openDisplay && closeDisplay && sync && internAtom && changeProperty && mapWindow && unmapWindow
               && sendEvent && resizeWindow;
    }
};

const Xlib& xlib()
{
    // Loaded once, on first use; a failed load is not tried again.
    static const Xlib x;
    return x;
}

template <typename Action>
bool withDisplay (void* nativeWindow, Action&& act)
{
    const auto& x = xlib();
    if (! x.usable() || nativeWindow == nullptr)
        return false;
    // A null name selects the display given by the DISPLAY environment variable.
    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;
    // The pointer is not an address but carries the X window id as an integer.
    act (display, (Window) (juce::pointer_sized_uint) nativeWindow);
    // Waits until the server has handled the requests. An X error goes to the process's error
    // handler and does not change the result.
    x.sync (display, False);
    x.closeDisplay (display);
    return true;
}
// A message to the window manager about a window, as a pager or a taskbar sends it.
void askWindowManager (Display* display, Window window, const char* type, long first)
{
    // Zeroed, so the data fields not set below are sent as 0.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib().internAtom (display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    const auto root = DefaultRootWindow (display);
    // Sent to the root window with the masks a window manager listens on; without one, nothing
    // reacts.
    xlib().sendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}
} // namespace

namespace DesktopWindowActions
{
bool setIconic (void* nativeWindow, bool iconic)
{
    return withDisplay (nativeWindow,
                        [iconic] (Display* display, Window window)
                        {
                            const auto state = xlib().internAtom (display, "WM_STATE", False);
                            // Format 32 data is passed to Xlib as an array of long, even where
                            // long has 64 bits. The second element is the icon window, here none.
                            const long value[2] = { iconic ? IconicState : NormalState, None };
                            xlib().changeProperty (display, window, state, state, 32, PropModeReplace,
                                                   reinterpret_cast<const unsigned char*> (value), 2);
                        });
}

bool setMapped (void* nativeWindow, bool mapped)
{
    return withDisplay (nativeWindow,
                        [mapped] (Display* display, Window window)
                        {
                            if (mapped)
                                xlib().mapWindow (display, window);
                            else
                                xlib().unmapWindow (display, window);
                        });
}

bool minimise (void* nativeWindow)
{
    return withDisplay (nativeWindow, [] (Display* display, Window window)
                        { askWindowManager (display, window, "WM_CHANGE_STATE", IconicState); });
}

bool restore (void* nativeWindow)
{
    // Source 2: asked by a pager, which a window manager obeys without focus-stealing rules.
    return withDisplay (nativeWindow, [] (Display* display, Window window)
                        { askWindowManager (display, window, "_NET_ACTIVE_WINDOW", 2); });
}

bool resize (void* nativeWindow, int width, int height)
{
    // Both sizes must be above zero: X refuses zero, and a negative int would turn into a huge
    // unsigned size.
    return withDisplay (nativeWindow, [width, height] (Display* display, Window window)
                        { xlib().resizeWindow (display, window, (unsigned int) width, (unsigned int) height); });
}
} // namespace DesktopWindowActions
