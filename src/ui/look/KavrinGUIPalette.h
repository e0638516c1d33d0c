/*
 * Fixed, fully opaque ARGB colours that the look-and-feel reads directly while drawing and also
 * installs as JUCE colour-id defaults; a translucent tint is made where it is used, by replacing
 * the alpha byte, so the entries stay opaque.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The maker's colours. Inline constants, so every unit shares one instance.
namespace KavrinGUIPalette
{
inline const juce::Colour background { 0xff0a0a0a };
inline const juce::Colour panel { 0xff101010 };
inline const juce::Colour border { 0xff262626 };
inline const juce::Colour accent { 0xff3d7ce0 };
inline const juce::Colour clipWarning { 0xffd84a4a };
inline const juce::Colour brandPink { 0xffffe0ff };
inline const juce::Colour brandCyan { 0xffb8f8ff };
inline const juce::Colour textPrimary { 0xffe8e8e5 };
inline const juce::Colour textMuted { 0xff6e6e6c };
inline const juce::Colour raisedSurface { 0xff1a1b1c };
inline const juce::Colour textDim { 0xff707070 };
} // namespace KavrinGUIPalette
