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
    void* library = dlopen ("libX11.so.6", RTLD_LAZY);
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> ("XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> ("XCloseDisplay");
    decltype (&XSync) sync = load<decltype (&XSync)> ("XSync");
    decltype (&XInternAtom) internAtom = load<decltype (&XInternAtom)> ("XInternAtom");
    decltype (&XChangeProperty) changeProperty = load<decltype (&XChangeProperty)> ("XChangeProperty");
    decltype (&XMapWindow) mapWindow = load<decltype (&XMapWindow)> ("XMapWindow");
    decltype (&XUnmapWindow) unmapWindow = load<decltype (&XUnmapWindow)> ("XUnmapWindow");

    template <typename Function>
    Function load (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    bool usable() const
    {
        return openDisplay && closeDisplay && sync && internAtom && changeProperty && mapWindow && unmapWindow;
    }
};

const Xlib& xlib()
{
    static const Xlib x;
    return x;
}

template <typename Action>
bool withDisplay (void* nativeWindow, Action&& act)
{
    const auto& x = xlib();
    if (! x.usable() || nativeWindow == nullptr)
        return false;
    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;
    act (display, (Window) (juce::pointer_sized_uint) nativeWindow);
    x.sync (display, False);
    x.closeDisplay (display);
    return true;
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
} // namespace DesktopWindowActions
