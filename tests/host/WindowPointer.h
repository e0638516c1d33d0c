#pragma once

#include <juce_graphics/juce_graphics.h>

// Moves the X display's pointer and presses or releases its first button through the
// XTest extension, as a person's mouse does: the events reach whichever window lies
// under the pointer, a hosted plug-in's own child window included. False when the
// display or the extension is missing.
bool movePointerTo (juce::Point<int> screenPosition);
bool setPointerButtonDown (bool down);

// Presses and releases the key of an X key symbol (XK_Up, XK_Escape, ...) on the display's
// keyboard: the press goes to the window that holds the keyboard focus.
bool tapKey (unsigned long keysym);
