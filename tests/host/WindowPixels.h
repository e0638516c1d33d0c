#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Reads one pixel of a window on the X display as the screen shows it, child
// windows included (a hosted plug-in's editor lives in a child window of its
// own, whose components the host cannot reach). Empty without a display or
// when the pixel cannot be read.
std::optional<juce::Colour> readWindowPixel (void* nativeWindow, juce::Point<int> position);

// A host gives Xlib an error handler of its own; without one Xlib ends the
// process on the first error (an atom that a bare X server lacks, for example).
void ignoreXErrorsAsAHostWould();
