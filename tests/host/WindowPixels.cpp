// The framework's own display connection is reached through its window system.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "WindowPixels.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Xlib opened at run time, as the framework itself does, so the host links no X library.
struct Xlib
{
    // Must stay the first member: the initialisers below run in declaration order, and each load()
    // reads this handle. It is never closed, so the function pointers stay valid until the process
    // ends.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY);
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> ("XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> ("XCloseDisplay");
    decltype (&XGetImage) getImage = load<decltype (&XGetImage)> ("XGetImage");
    decltype (&XSync) sync = load<decltype (&XSync)> ("XSync");
    decltype (&XSetErrorHandler) setErrorHandler = load<decltype (&XSetErrorHandler)> ("XSetErrorHandler");
    decltype (&XQueryTree) queryTree = load<decltype (&XQueryTree)> ("XQueryTree");
    decltype (&XClearArea) clearArea = load<decltype (&XClearArea)> ("XClearArea");
    decltype (&XFree) freeData = load<decltype (&XFree)> ("XFree");
    decltype (&XResizeWindow) resizeWindow = load<decltype (&XResizeWindow)> ("XResizeWindow");
    decltype (&XInternAtom) internAtom = load<decltype (&XInternAtom)> ("XInternAtom");
    decltype (&XSendEvent) sendEvent = load<decltype (&XSendEvent)> ("XSendEvent");
    decltype (&XGetWindowAttributes) getWindowAttributes = load<decltype (&XGetWindowAttributes)> (
        "XGetWindowAttributes");
    using ExitHandlerSetter = void (*) (Display*, void (*) (Display*, void*), void*);
    ExitHandlerSetter setIOErrorExitHandler = load<ExitHandlerSetter> ("XSetIOErrorExitHandler");
    decltype (&XConnectionNumber) connectionNumber = load<decltype (&XConnectionNumber)> ("XConnectionNumber");
    decltype (&XEventsQueued) eventsQueued = load<decltype (&XEventsQueued)> ("XEventsQueued");

    // Gives null both when the library did not open and when it lacks the symbol, so one null
    // check on a member covers either case.
    template <typename Function>
    Function load (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    // Covers just the four functions that withDisplay and the pixel reading need. Functions that
    // use another member check that pointer themselves first.
    bool usable() const { return openDisplay && closeDisplay && getImage && sync; }
};

const Xlib& xlib()
{
    // Loaded once, on the first call; later calls share the same table.
    static const Xlib x;
    return x;
}

// Returning lets Xlib carry on, so the failed call reports through its own result, such as a null
// image or a zero status, which the functions here turn into an empty value.
int ignoreError (Display*, XErrorEvent*) { return 0; }

// Finds the channel's lowest bit from the mask and moves it down to bit 0. With mask 0xff0000 the
// shift is 16, so pixel 0x336699 gives 0x33. The result keeps eight bits, which suits masks eight
// bits wide.
juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
{
    auto shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return (juce::uint8) ((pixel >> shift) & 0xff);
}

// Runs `read` on a short-lived connection of its own, apart from the framework's. Without a usable
// library or display it returns the value-initialised result: false for a bool, empty for an
// optional. The result must not refer to the display, which is closed before the caller gets it.
template <typename Reader>
auto withDisplay (Reader&& read) -> decltype (read (nullptr))
{
    const auto& x = xlib();
    if (! x.usable())
        return {};
    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return {};
    x.sync (display, 0);
    auto result = read (display);
    x.closeDisplay (display);
    return result;
}

// Asks the server to send the window and every window inside it an expose event for
// its whole area.
void exposeTree (Display* display, Window window)
{
    const auto& x = xlib();
    // A width and height of 0 stretch the area to the window's right and bottom edges, and True
    // asks for the expose event along with the clearing.
    x.clearArea (display, window, 0, 0, 0, 0, True);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // On failure the window itself has already been exposed; just its children are left out.
    if (x.queryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        exposeTree (display, children[i]);
    // Xlib allocated the list, so Xlib has to free it, after the recursion has finished with it.
    if (children != nullptr)
        x.freeData (children);
}
} // namespace

void ignoreXErrorsAsAHostWould()
{
    // The handler is process-wide: it also covers errors on the framework's connection and on each
    // connection that withDisplay opens.
    if (xlib().setErrorHandler != nullptr)
        xlib().setErrorHandler (ignoreError);
}

std::optional<juce::Colour> readWindowPixel (void* nativeWindow, juce::Point<int> position)
{
    // A 1 by 1 area, so the wanted pixel ends up at (0, 0) of the image whatever its position in
    // the window.
    const auto area = readWindowArea (nativeWindow, { position.x, position.y, 1, 1 });
    if (! area)
        return std::nullopt;
    return area->getPixelAt (0, 0);
}

std::optional<juce::Image> readWindowArea (void* nativeWindow, juce::Rectangle<int> area)
{
    if (nativeWindow == nullptr || area.isEmpty())
        return std::nullopt;

    return withDisplay (
        [&] (Display* display) -> std::optional<juce::Image>
        {
            // The area is relative to the window and must lie within it. Otherwise the server
            // answers with an error, and the null result is seen here only if an error handler
            // that returns is installed.
            auto* image = xlib().getImage (display, (Window) (juce::pointer_sized_uint) nativeWindow, area.getX(),
                                           area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(),
                                           AllPlanes, ZPixmap);
            if (image == nullptr)
                return std::nullopt;

            // Left uncleared, since the loops below write every pixel.
            juce::Image pixels (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // XGetPixel and XDestroyImage are macros that call through pointers stored in
                    // the image, so they need neither an entry in Xlib nor a linked library.
                    const auto pixel = XGetPixel (image, x, y);
                    pixels.setPixelAt (x, y,
                                       juce::Colour (channelOf (pixel, image->red_mask),
                                                     channelOf (pixel, image->green_mask),
                                                     channelOf (pixel, image->blue_mask)));
                }
            XDestroyImage (image);
            return pixels;
        });
}

bool exposeWindow (void* nativeWindow)
{
    // Checked here because usable() does not look at these three.
    if (nativeWindow == nullptr || xlib().queryTree == nullptr || xlib().clearArea == nullptr
        || xlib().freeData == nullptr)
        return false;

    return withDisplay (
        [&] (Display* display) -> bool
        {
            exposeTree (display, (Window) (juce::pointer_sized_uint) nativeWindow);
            // Waits until the server has handled the requests; the windows' owners repaint later,
            // in their own time.
            xlib().sync (display, 0);
            return true;
        });
}

bool resizeWindowFromOutside (void* nativeWindow, int width, int height)
{
    // Sizes below 1 are turned away before the casts to unsigned, where -1 would become
    // 4294967295.
    if (nativeWindow == nullptr || xlib().resizeWindow == nullptr || width <= 0 || height <= 0)
        return false;

    return withDisplay (
        [&] (Display* display) -> bool
        {
            xlib().resizeWindow (display, (Window) (juce::pointer_sized_uint) nativeWindow, (unsigned int) width,
                                 (unsigned int) height);
            xlib().sync (display, 0);
            return true;
        });
}

std::optional<juce::Rectangle<int>> windowSizeOnServer (void* nativeWindow)
{
    if (nativeWindow == nullptr || xlib().getWindowAttributes == nullptr)
        return std::nullopt;

    return withDisplay (
        [&] (Display* display) -> std::optional<juce::Rectangle<int>>
        {
            XWindowAttributes attributes {};
            if (xlib().getWindowAttributes (display, (Window) (juce::pointer_sized_uint) nativeWindow, &attributes)
                == 0)
                return std::nullopt;
            // Position is left at (0, 0); only the width and height carry meaning.
            return juce::Rectangle<int> (attributes.width, attributes.height);
        });
}

bool askWindowManagerToMaximise (void* nativeWindow, bool maximised)
{
    const auto& x = xlib();
    if (nativeWindow == nullptr || x.internAtom == nullptr || x.sendEvent == nullptr)
        return false;

    return withDisplay (
        [&] (Display* display) -> bool
        {
            // Both directions travel in one message, so the window manager sees a single change.
            // True means the request was sent, not that a window manager acted on it.
            XEvent event {};
            auto& message = event.xclient;
            message.type = ClientMessage;
            message.window = (Window) (juce::pointer_sized_uint) nativeWindow;
            message.message_type = x.internAtom (display, "_NET_WM_STATE", False);
            message.format = 32;
            message.data.l[0] = maximised ? 1 : 0; // add or remove
            message.data.l[1] = (long) x.internAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
            message.data.l[2] = (long) x.internAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
            message.data.l[3] = 1; // from an application
            // Sent to the root window with the substructure masks, because that is where a window
            // manager listens; `message.window` names the window meant.
            x.sendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                         &event);
            x.sync (display, 0);
            return true;
        });
}

bool surviveDisplayLossAsAHostWould()
{
    const auto& x = xlib();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (x.setIOErrorExitHandler == nullptr || x.connectionNumber == nullptr || display == nullptr)
        return false;
    // Xlib calls this handler first when the connection breaks, and the exit handler set below
    // once it has returned. Both lambdas capture nothing, as they must convert to plain function
    // pointers.
    if (auto setHandler = reinterpret_cast<XIOErrorHandler (*) (XIOErrorHandler)> (
            dlsym (x.library, "XSetIOErrorHandler")))
        setHandler ([] (Display*) { return 0; });
    x.setIOErrorExitHandler (
        display,
        [] (Display* lost, void*)
        {
            // Xlib holds the connection's user lock for the exit it expected.
            juce::X11Symbols::getInstance()->xUnlockDisplay (lost);
            // Stops the event loop from polling the descriptor of a dead connection.
            juce::LinuxEventLoop::unregisterFdCallback (xlib().connectionNumber (lost));
        },
        nullptr);
    return true;
}

void runHostMessageLoop (int milliseconds)
{
    const auto& x = xlib();
    const auto handleQueuedEvents = [&x]
    {
        // Looked up again on every pass, since dispatching messages in between may change the
        // framework's display.
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;
        if (display == nullptr || x.eventsQueued == nullptr || x.connectionNumber == nullptr)
            return;
        // The lock is held just for the count and released before the callback runs. QueuedAlready
        // counts what is in the queue without reading from the connection.
        const auto queued = [&]
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            return x.eventsQueued (display, QueuedAlready);
        }();
        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x.connectionNumber (display));
    };

    auto* manager = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    // Queued events are handled before the time check, so even 0 or a negative duration serves
    // them once. Slices of at most 10 ms bound the wait of an event queued during dispatch: 25 ms
    // runs as about 10, 10 and 5.
    for (;;)
    {
        handleQueuedEvents();
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            break;
        manager->runDispatchLoopUntil ((int) juce::jmin<juce::uint32> (end - now, 10));
    }
}

bool readEventsIntoFrameworkQueue()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // The 0 keeps the events that arrive during the round trip; a nonzero value would discard
    // them.
    xlib().sync (display, 0);
    return true;
}
