#pragma once

// What a window manager or a host does to a window on the X display behind the
// framework's back, from a display connection of the test's own: each call waits
// until the server has done it. False without a display.
namespace DesktopWindowActions
{
// Sets the window's ICCCM state to Iconic (minimised) or Normal, as a window manager
// does on a minimise and a restore (the window itself stays mapped).
bool setIconic (void* nativeWindow, bool iconic);

// Unmaps or maps the window again, as a host hides and shows its own window around a
// plug-in's.
bool setMapped (void* nativeWindow, bool mapped);

// Under a window manager: asks it to minimise the window or to restore and raise it, as
// a taskbar does, and asks for another size, as a resize by the window manager ends.
bool minimise (void* nativeWindow);
bool restore (void* nativeWindow);
bool resize (void* nativeWindow, int width, int height);
} // namespace DesktopWindowActions
