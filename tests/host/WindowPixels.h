#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Reads one pixel of a window on the X display as the screen shows it, child
// windows included (a hosted plug-in's editor lives in a child window of its
// own, whose components the host cannot reach). Empty without a display or
// when the pixel cannot be read.
std::optional<juce::Colour> readWindowPixel (void* nativeWindow, juce::Point<int> position);

// The same for an area of the window (RGB, in the window's pixels).
std::optional<juce::Image> readWindowArea (void* nativeWindow, juce::Rectangle<int> area);

// Has the display server send the window and every window inside it (a hosted
// editor's own among them) an expose event for its whole area, as when it is
// uncovered: each program then repaints all of it. What shows afterwards is a full
// repaint of the present state. False without a display.
bool exposeWindow (void* nativeWindow);

// Asks the display server for a new size of a top-level window, as a window manager's
// resize or `xdotool windowsize` does: the window's owner learns of it only from the
// server's events. Waits until the server has it; false without a display.
bool resizeWindowFromOutside (void* nativeWindow, int width, int height);

// The window's size as the display server has it now (its owner may not have heard of
// it yet). Empty without a display.
std::optional<juce::Rectangle<int>> windowSizeOnServer (void* nativeWindow);
// Asks the window manager to maximise a top-level window or to restore it, as its title
// bar's button does (_NET_WM_STATE). False without a display.
bool askWindowManagerToMaximise (void* nativeWindow, bool maximised);

// A host gives Xlib an error handler of its own; without one Xlib ends the
// process on the first error (an atom that a bare X server lacks, for example).
void ignoreXErrorsAsAHostWould();

// A host that outlives its display sets Xlib's process-wide handler of a broken
// connection to one that returns, gives its own connection (the framework's, on the
// host's side) an exit handler of its own, so that Xlib does not end the process when the
// connection breaks, and stops watching the connection. False where Xlib has no such
// exit handler (before 1.7).
bool surviveDisplayLossAsAHostWould();
// Runs the framework's message loop for a while as a host's own loop runs: also handling
// the display events that wait in Xlib's queue. The framework's loop learns of events
// only from its connection's descriptor, so events that a call on the connection read
// into the queue meanwhile (a sync, a check for a paint's completion) wait there for the
// next byte from the server; with nothing else on the screen, for good (a window
// manager's resize went unanswered so in about one run in five).
void runHostMessageLoop (int milliseconds);
// A round trip on the framework's connection, as its paint path makes: what the server
// had sent so far lands in Xlib's queue, and the connection's descriptor has nothing left
// to read. False without a display.
bool readEventsIntoFrameworkQueue();
