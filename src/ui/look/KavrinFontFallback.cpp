#include "ui/look/KavrinFontFallback.h"

#if JUCE_LINUX || JUCE_BSD
#include <fontconfig/fontconfig.h>
#endif

#include <map>

namespace KavrinTypography
{
namespace
{
struct GlyphCopy
{
    juce::Path outline;
    float advance = 0.0f;
};

// The letter's outline and advance in the typeface's own units (height 1).
bool copyGlyph (juce::Typeface& typeface, juce::juce_wchar character, GlyphCopy& copy)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    if (glyphs.isEmpty() || offsets.size() < 2)
        return false;
    typeface.getOutlineForGlyph (glyphs.getFirst(), copy.outline);
    copy.advance = offsets[1];
    return true;
}

#if JUCE_LINUX || JUCE_BSD
// A family and style of an installed font that has the letter, as fontconfig
// chooses it for a sans-serif text.
struct SystemFont
{
    juce::StringArray families;
    juce::String style;
    juce::File file;
    int index = 0;
};

bool findSystemFontWith (juce::juce_wchar character, SystemFont& font)
{
    if (FcInit() == FcFalse)
        return false;

    auto* pattern = FcPatternCreate();
    auto* charset = FcCharSetCreate();
    FcCharSetAddChar (charset, (FcChar32) character);
    FcPatternAddCharSet (pattern, FC_CHARSET, charset);
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    auto result = FcResultNoMatch;
    auto* match = FcFontMatch (nullptr, pattern, &result);
    auto found = false;
    if (match != nullptr)
    {
        FcCharSet* matchCharset = nullptr;
        if (FcPatternGetCharSet (match, FC_CHARSET, 0, &matchCharset) == FcResultMatch
            && FcCharSetHasChar (matchCharset, (FcChar32) character) == FcTrue)
        {
            const auto text = [] (const FcChar8* t)
            { return juce::String::fromUTF8 (reinterpret_cast<const char*> (t)); };
            FcChar8* value = nullptr;
            for (int i = 0; FcPatternGetString (match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
                font.families.add (text (value));
            if (FcPatternGetString (match, FC_STYLE, 0, &value) == FcResultMatch)
                font.style = text (value);
            if (FcPatternGetString (match, FC_FILE, 0, &value) == FcResultMatch)
                font.file = juce::File (text (value));
            if (FcPatternGetInteger (match, FC_INDEX, 0, &font.index) != FcResultMatch)
                font.index = 0;
            found = ! font.families.isEmpty() || font.file.existsAsFile();
        }
        FcPatternDestroy (match);
    }
    FcCharSetDestroy (charset);
    FcPatternDestroy (pattern);
    return found;
}
#endif
} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryTypeface, Covers primaryCovers)
    : primary (std::move (primaryTypeface))
    , covers (std::move (primaryCovers))
{
    // A name of its own: the framework's glyph caches tell fonts apart by name,
    // and must not hand out the primary's missing-letter boxes for this one's letters.
    setCharacteristics (primary->getName() + " + system", primary->getStyle(), primary->getAscent(), L' ');
}

bool FallbackTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    GlyphCopy copy;
    if (covers (character))
    {
        if (! copyGlyph (*primary, character, copy))
            return false;
        addGlyph (character, copy.outline, copy.advance);

        // The primary's kerning with every letter of its own taken so far.
        for (auto other : primaryLetters)
        {
            const auto single = [this] (juce::juce_wchar c)
            { return primary->getStringWidth (juce::String::charToString (c)); };
            const auto pair = [this] (juce::juce_wchar a, juce::juce_wchar b)
            { return primary->getStringWidth (juce::String::charToString (a) + juce::String::charToString (b)); };
            const auto after = pair (character, other) - single (character) - single (other);
            const auto before = pair (other, character) - single (other) - single (character);
            if (after != 0.0f)
                addKerningPair (character, other, after);
            if (before != 0.0f)
                addKerningPair (other, character, before);
        }
        primaryLetters += juce::String::charToString (character);
        return true;
    }

    auto system = systemTypefaceFor (character);
    if (system == nullptr || ! copyGlyph (*system, character, copy))
        return false;
    addGlyph (character, copy.outline, copy.advance);
    return true;
}

juce::Typeface::Ptr FallbackTypeface::systemTypefaceFor (juce::juce_wchar character)
{
#if JUCE_LINUX || JUCE_BSD
    // Typefaces by family and style, kept for the process: few scripts are met.
    static std::map<juce::String, juce::Typeface::Ptr> loaded;
    static const auto known = juce::Font::findAllTypefaceNames();

    SystemFont font;
    if (! findSystemFontWith (character, font))
        return nullptr;

    const auto key = font.families[0] + "\n" + font.style + "\n" + font.file.getFullPathName();
    if (auto found = loaded.find (key); found != loaded.end())
        return found->second;

    juce::Typeface::Ptr typeface;
    for (const auto& family : font.families)
        if (typeface == nullptr && known.contains (family))
            typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (family, font.style, 1.0f));

    // The framework's own font list leaves out font collections (.ttc), in which
    // many scripts' fonts come; the collection's first font is read from its file.
    if (typeface == nullptr && font.index == 0)
    {
        juce::MemoryBlock data;
        if (font.file.loadFileAsData (data) && data.getSize() > 0)
            typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
    loaded[key] = typeface;
    return typeface;
#else
    juce::ignoreUnused (character);
#endif
    return nullptr;
}
} // namespace KavrinTypography
