#include "ui/shell/WindowVisibility.h"

#include "ui/shell/DisplayLossGuard.h"

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>

#include <X11/Xlib.h>

#include <map>
#include <memory>

namespace
{
// The few Xlib functions needed, found at run time in the library the framework has
// already loaded: nothing is linked, and without X nothing is loaded.
struct Xlib
{
    // Asked for only once the framework has found a display (and so loaded the library).
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> ("XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> ("XCloseDisplay");
    decltype (&XSelectInput) selectInput = load<decltype (&XSelectInput)> ("XSelectInput");
    decltype (&XPending) pending = load<decltype (&XPending)> ("XPending");
    decltype (&XNextEvent) nextEvent = load<decltype (&XNextEvent)> ("XNextEvent");
    decltype (&XGetWindowAttributes) getAttributes = load<decltype (&XGetWindowAttributes)> ("XGetWindowAttributes");
    decltype (&XFlush) flush = load<decltype (&XFlush)> ("XFlush");

    template <typename Function>
    Function load (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    bool usable() const
    {
        return openDisplay && closeDisplay && selectInput && pending && nextEvent && getAttributes && flush;
    }
};

// One connection for every window of the process that is watched, open while any is.
struct Connection
{
    std::unique_ptr<Xlib> x;
    Display* display = nullptr;
    int users = 0;
    // Each watched window: how many watch it, whether the server last reported it fully
    // covered, and whether it could not be seen at the last look and no report came since.
    struct Watched
    {
        int watchers = 0;
        bool fullyCovered = false;
        bool unseenSinceLastReport = false;
    };
    std::map<::Window, Watched> watched;

    void join()
    {
        if (users++ != 0 || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;
        if (x == nullptr || ! x->usable())
            x = std::make_unique<Xlib>();
        if (x->usable())
            display = x->openDisplay (nullptr);
        DisplayLossGuard::guard (display);
    }

    void leave()
    {
        if (--users == 0 && display != nullptr)
        {
            // Closing the connection also ends what it asked the server to report.
            x->closeDisplay (display);
            display = nullptr;
            watched.clear();
        }
    }

    void watch (::Window window)
    {
        if (display == nullptr || window == 0 || watched[window].watchers++ > 0)
            return;
        // The event mask is this connection's own: the framework's selection on the same
        // window is untouched.
        x->selectInput (display, window, VisibilityChangeMask);
        x->flush (display);
    }

    void unwatch (::Window window)
    {
        // The window may be gone already: nothing is asked of the server for it, and a
        // report that still comes for it is dropped.
        const auto found = watched.find (window);
        if (found != watched.end() && --found->second.watchers <= 0)
            watched.erase (found);
    }

    void readReports()
    {
        while (display != nullptr && x->pending (display) > 0)
        {
            XEvent event;
            x->nextEvent (display, &event);
            if (event.type != VisibilityNotify)
                continue;
            const auto found = watched.find (event.xvisibility.window);
            if (found != watched.end())
            {
                found->second.fullyCovered = event.xvisibility.state == VisibilityFullyObscured;
                found->second.unseenSinceLastReport = false;
            }
        }
    }

    bool canBeSeen (::Window window)
    {
        if (display == nullptr || window == 0)
            return true;
        readReports();
        const auto found = watched.find (window);
        // A window that could not be seen becomes visible again only with a report (the
        // server sends one as it becomes viewable or uncovered): until one comes, there
        // is nothing to ask.
        if (found != watched.end() && found->second.unseenSinceLastReport)
            return false;

        // Whether the window and every window around it are mapped: the server reports
        // no event to the window when one around it is unmapped.
        XWindowAttributes attributes {};
        if (x->getAttributes (display, window, &attributes) == 0)
            return true;
        if (found == watched.end())
            return attributes.map_state == IsViewable;
        auto& w = found->second;
        if (attributes.map_state != IsViewable)
        {
            // The server reports the coverage again when the window is mapped once more;
            // until then the last report says nothing.
            w.fullyCovered = false;
            w.unseenSinceLastReport = true;
            return false;
        }
        w.unseenSinceLastReport = w.fullyCovered;
        return ! w.fullyCovered;
    }
};

Connection& connection()
{
    static Connection c;
    return c;
}
} // namespace

WindowVisibility::WindowVisibility() { connection().join(); }

WindowVisibility::~WindowVisibility()
{
    connection().unwatch ((::Window) (juce::pointer_sized_uint) watchedWindow);
    connection().leave();
}

bool WindowVisibility::canBeSeen (juce::Component& component)
{
    // A display whose connection broke shows nothing any more.
    if (! component.isShowing() || DisplayLossGuard::displayLost())
        return false;
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    auto* window = peer->getNativeHandle();
    if (window != watchedWindow)
    {
        connection().unwatch ((::Window) (juce::pointer_sized_uint) watchedWindow);
        watchedWindow = window;
        connection().watch ((::Window) (juce::pointer_sized_uint) window);
    }
    return connection().canBeSeen ((::Window) (juce::pointer_sized_uint) window);
}

#else

WindowVisibility::WindowVisibility() = default;
WindowVisibility::~WindowVisibility() = default;

bool WindowVisibility::canBeSeen (juce::Component& component)
{
    return component.isShowing() && component.getPeer() != nullptr;
}

#endif
