#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace HostDisplay
{
// A host gives its own X error handler; without one Xlib ends the process on the
// first error (for example an atom that a bare X server lacks). Returns whether a
// display exists, so that what needs a real window can go without one.
inline bool prepareAsAHostWould()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;

    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
    {
        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
        dlclose (x11);
    }
    return true;
}
} // namespace HostDisplay
