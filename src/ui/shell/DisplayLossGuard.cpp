#include "ui/shell/DisplayLossGuard.h"

// The framework's own connection is reached through its window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#if JUCE_LINUX || JUCE_BSD

#include <dlfcn.h>

namespace
{
std::atomic<bool> lost { false };

// The exit handler is Xlib's own since 1.7, found at run time in the library the
// framework has loaded: an older Xlib has none, and then nothing can keep it from
// ending the process.
using ExitHandler = void (*) (Display*, void*);
using ExitHandlerSetter = void (*) (Display*, ExitHandler, void*);

ExitHandlerSetter exitHandlerSetter()
{
    static const auto setter = []
    {
        void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<ExitHandlerSetter> (dlsym (library, "XSetIOErrorExitHandler"))
                                  : nullptr;
    }();
    return setter;
}

// Called by Xlib, on the thread whose call met the broken connection, in place of ending
// the process; Xlib returns from that call and answers nothing on the connection again.
// Xlib calls it holding the connection's user lock, taken for the exit it expects to
// follow: it is given back here, or the next thread to lock the connection waits forever.
void connectionBroke (Display* display, void* watchedDescriptor)
{
    lost = true;
    juce::X11Symbols::getInstance()->xUnlockDisplay (display);
    if (watchedDescriptor != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback (*static_cast<int*> (watchedDescriptor));
}

// Xlib's own handler of a broken connection, process-wide, ends the process itself before
// any connection's exit handler is asked. Where the host left it in place (a host with no
// display of its own, or one that leaves its own connection to Xlib's defaults), it is
// replaced by one that only returns: each connection's exit handler then decides, and a
// connection of the host's keeps Xlib's, which ends the process as before. A handler the
// host set is left alone.
void keepXlibFromEndingEveryConnection()
{
    auto* x = juce::X11Symbols::getInstance();
    const auto previous = x->xSetIOErrorHandler (nullptr); // Xlib's default, for a moment
    const auto xlibDefault = x->xSetIOErrorHandler (previous);
    if (previous == xlibDefault)
        x->xSetIOErrorHandler ([] (Display*) { return 0; });
}
} // namespace

void DisplayLossGuard::guardFrameworkDisplay()
{
    static Display* guarded = nullptr;
    static int descriptor = -1;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* setter = exitHandlerSetter();
    if (display == nullptr || display == guarded || setter == nullptr)
        return;
    guarded = display;
    descriptor = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    setter (display, connectionBroke, &descriptor);
    keepXlibFromEndingEveryConnection();
}

void DisplayLossGuard::guard (void* display)
{
    if (auto* setter = exitHandlerSetter(); setter != nullptr && display != nullptr)
        setter (static_cast<Display*> (display), connectionBroke, nullptr);
}

bool DisplayLossGuard::displayLost() noexcept { return lost.load(); }

#else

void DisplayLossGuard::guardFrameworkDisplay() {}
void DisplayLossGuard::guard (void*) {}
bool DisplayLossGuard::displayLost() noexcept { return false; }

#endif
