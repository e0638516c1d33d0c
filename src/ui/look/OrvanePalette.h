#pragma once

#include "ui/look/KavrinGUIPalette.h"

// The product's colours: the maker's shared set plus the product's own.
namespace OrvanePalette
{
inline const juce::Colour background = KavrinGUIPalette::background;
inline const juce::Colour panel = KavrinGUIPalette::panel;
inline const juce::Colour border = KavrinGUIPalette::border;
inline const juce::Colour accent = KavrinGUIPalette::accent;
inline const juce::Colour clipWarning = KavrinGUIPalette::clipWarning;
inline const juce::Colour brandPink = KavrinGUIPalette::brandPink;
inline const juce::Colour textPrimary = KavrinGUIPalette::textPrimary;
inline const juce::Colour textMuted = KavrinGUIPalette::textMuted;
inline const juce::Colour raisedSurface = KavrinGUIPalette::raisedSurface;
inline const juce::Colour textDim = KavrinGUIPalette::textDim;

// Captions of panels and fields: primary text, slightly see-through.
inline const juce::Colour controlTitleColour = KavrinGUIPalette::textPrimary.withAlpha ((juce::uint8) 0xd1);
// Fill of the spectrum backdrop behind the response curves.
inline const juce::Colour analyzerSpectrum { 0xff44586e };
} // namespace OrvanePalette
