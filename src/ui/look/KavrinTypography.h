#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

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

    // The font to draw text a user typed with (preset names): `font` itself when
    // its embedded typeface has every letter of `text`; otherwise the same font
    // whose missing letters come from a system font that has them.
    juce::Font fontForText (const juce::Font& font, const juce::String& text) const;

    // Whether the embedded typeface `font` draws with has a glyph for the letter;
    // true for any font not embedded here.
    bool covers (const juce::Font& font, juce::juce_wchar character) const;

private:
    Fonts();
    ~Fonts();

    struct Embedded;
    const Embedded* embeddedFor (const juce::Font& font) const;

    static juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height);

    // Loaded in this order; the light weight is kept for later designs but
    // no drawing uses it.
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr mediumTypeface;
    juce::Typeface::Ptr lightTypeface;
    std::unique_ptr<Embedded> regularFace, mediumFace;

    JUCE_DECLARE_NON_COPYABLE (Fonts)
};
} // namespace KavrinTypography
