#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace KavrinTypography
{
// A typeface that draws every letter its primary typeface has with that typeface
// (advances and kerning as the primary's own), and every other letter with a
// system font that has it. Letters no installed font has are drawn as the
// framework's fallback draws them.
class FallbackTypeface : public juce::CustomTypeface
{
public:
    using Covers = std::function<bool (juce::juce_wchar)>;

    FallbackTypeface (juce::Typeface::Ptr primaryTypeface, Covers primaryCovers);

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

    // A system typeface with a glyph for the letter, nullptr when none is installed
    // (or outside Linux, where the system's own text drawing falls back).
    static juce::Typeface::Ptr systemTypefaceFor (juce::juce_wchar character);

private:
    juce::Typeface::Ptr primary;
    Covers covers;
    juce::String primaryLetters;
};
} // namespace KavrinTypography
