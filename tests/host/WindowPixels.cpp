#include "WindowPixels.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Xlib opened at run time, as the framework itself does, so the host links no X library.
struct Xlib
{
    void* library = dlopen ("libX11.so.6", RTLD_LAZY);
    decltype (&XOpenDisplay) openDisplay = load<decltype (&XOpenDisplay)> ("XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = load<decltype (&XCloseDisplay)> ("XCloseDisplay");
    decltype (&XGetImage) getImage = load<decltype (&XGetImage)> ("XGetImage");
    decltype (&XSync) sync = load<decltype (&XSync)> ("XSync");
    decltype (&XSetErrorHandler) setErrorHandler = load<decltype (&XSetErrorHandler)> ("XSetErrorHandler");

    template <typename Function>
    Function load (const char* name) const
    {
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }

    bool usable() const { return openDisplay && closeDisplay && getImage && sync; }
};

const Xlib& xlib()
{
    static const Xlib x;
    return x;
}

int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

void ignoreXErrorsAsAHostWould()
{
    if (xlib().setErrorHandler != nullptr)
        xlib().setErrorHandler (ignoreError);
}

std::optional<juce::Colour> readWindowPixel (void* nativeWindow, juce::Point<int> position)
{
    const auto& x = xlib();
    if (! x.usable() || nativeWindow == nullptr)
        return std::nullopt;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    std::optional<juce::Colour> colour;
    x.sync (display, 0);
    if (auto* image = x.getImage (display, (Window) (juce::pointer_sized_uint) nativeWindow, position.x, position.y, 1,
                                  1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        const auto channel = [&pixel] (unsigned long mask)
        {
            auto shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return (juce::uint8) ((pixel >> shift) & 0xff);
        };
        colour = juce::Colour (channel (image->red_mask), channel (image->green_mask), channel (image->blue_mask));
        XDestroyImage (image);
    }
    x.closeDisplay (display);
    return colour;
}
