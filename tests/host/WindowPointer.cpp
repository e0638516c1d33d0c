/*
 * Injects pointer motion, button and key events into the X server through XTest. Each public
 * function hands a small action to `send`, which opens a connection, runs the action, waits for
 * the server and closes again. The loaded function table is shared; no connection outlives a call,
 * so button state between calls is held by the server.
 */
#include "WindowPointer.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace
{
// Xlib and XTest opened at run time, so the host links no X library.
struct XTest
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    void* xtst = dlopen ("libXtst.so.6", RTLD_LAZY);
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> (x11, "XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> (x11, "XCloseDisplay");
    decltype (&XSync) sync = load<decltype (&XSync)> (x11, "XSync");
    // Signatures are spelled out because the XTest header is not included; they must match the
    // library's own.
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = load<decltype (fakeMotion)> (xtst,
                                                                                              "XTestFakeMotionEvent");
    int (*fakeButton) (Display*, unsigned int, Bool,
                       unsigned long) = load<decltype (fakeButton)> (xtst, "XTestFakeButtonEvent");
    int (*fakeKey) (Display*, unsigned int, Bool, unsigned long) = load<decltype (fakeKey)> (xtst, "XTestFakeKeyEvent");
    decltype (&XKeysymToKeycode) keycodeOf = load<decltype (&XKeysymToKeycode)> (x11, "XKeysymToKeycode");

    template <typename Function>
    static Function load (void* library, const char* name)
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    bool usable() const
    {
        return openDisplay && closeDisplay && sync && fakeMotion && fakeButton && fakeKey && keycodeOf;
    }

    template <typename Action>
    bool send (Action&& action) const
    {
        if (! usable())
            return false;
        auto* display = openDisplay (nullptr);
        if (display == nullptr)
            return false;
        // The action's own outcome is not seen here: true means that it ran and the server has
        // processed its requests.
        action (display);
        sync (display, 0);
        closeDisplay (display);
        return true;
    }
};

const XTest& xtest()
{
    static const XTest x;
    return x;
}
} // namespace

bool movePointerTo (juce::Point<int> screenPosition)
{
    // Screen -1 stands for the screen the pointer is on, and the final 0 asks for no delay.
    return xtest().send ([&] (Display* d) { xtest().fakeMotion (d, -1, screenPosition.x, screenPosition.y, 0); });
}

bool setPointerButtonDown (bool down)
{
    // A click takes two calls, true and then false; moves made between them form a drag.
    return xtest().send ([&] (Display* d) { xtest().fakeButton (d, 1, down ? True : False, 0); });
}

bool tapKey (unsigned long keysym)
{
    // Tells a key that was tapped from a symbol with no key on the current keyboard (code 0), for
    // which `send` would still return true.
    auto sent = false;
    const auto delivered = xtest().send (
        [&] (Display* d)
        {
            const auto code = xtest().keycodeOf (d, (KeySym) keysym);
            if (code == 0)
                return;
            xtest().fakeKey (d, code, True, 0);
            xtest().fakeKey (d, code, False, 0);
            sent = true;
        });
    return delivered && sent;
}
