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
} // namespace DesktopWindowActions
