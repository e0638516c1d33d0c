#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KavrinTypography
{
// The process-wide font set, built once from the embedded TrueType data.
// Every font the interface draws with comes from regular() or medium().
class Fonts
{
public:
    static const Fonts& get();

    juce::Font regular (float height) const;
    juce::Font medium (float height) const;

private:
    Fonts();

    static juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height);

    // Loaded in this order; the light weight is kept for later designs but
    // no drawing uses it.
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr mediumTypeface;
    juce::Typeface::Ptr lightTypeface;

    JUCE_DECLARE_NON_COPYABLE (Fonts)
};
} // namespace KavrinTypography
