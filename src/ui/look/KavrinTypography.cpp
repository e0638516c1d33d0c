/*
 * Makes fonts from typefaces embedded in the binary and swaps in a fallback typeface for text they
 * cannot draw fully. One shared Fonts object owns the typefaces; the regular and medium ones are
 * paired with a FreeType face that answers whether a letter exists. The regular and medium methods
 * return plain fonts, so a caller passes the font and its text through fontForText to get the
 * fallback.
 */
#include "ui/look/KavrinTypography.h"

#include "ui/look/KavrinFontFallback.h"

#include "OrvaneBinaryData.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace KavrinTypography
{
const Fonts& Fonts::get()
{
    static const Fonts instance;
    return instance;
}

// An embedded typeface with its own FreeType face, which tells which letters the
// data has (the framework's typeface draws a box for a missing one and does not
// say so), and the typeface that fills the missing letters in, made when needed.
struct Fonts::Embedded
{
    Embedded (juce::Typeface::Ptr typefaceToUse, const void* data, size_t size)
        : typeface (std::move (typefaceToUse))
    {
        // FreeType reads the font from this memory without copying it, so the data must outlive
        // the face. If either call fails, face is null and covers takes that into account.
        if (FT_Init_FreeType (&library) == 0)
            if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) != 0)
                face = nullptr;
    }

    ~Embedded()
    {
        // The face goes first, because closing the library also frees the faces still open in it.
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool covers (juce::juce_wchar character) const
    {
        // Glyph index 0 is the missing-letter glyph. Without a face every letter counts as
        // covered, so the text keeps its primary typeface.
        return face == nullptr || FT_Get_Char_Index (face, (FT_ULong) character) != 0;
    }

    juce::Typeface::Ptr withFallback() const
    {
        // The callback holds this object's address, so the object must stay alive for as long as
        // the fallback may load letters.
        if (fallback == nullptr)
            fallback = new FallbackTypeface (typeface, [this] (juce::juce_wchar c) { return covers (c); });
        return fallback;
    }

    juce::Typeface::Ptr typeface;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    mutable juce::Typeface::Ptr fallback;
};

Fonts::Fonts()
    : regularTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeRegular_ttf,
                                                                (size_t) OrvaneBinaryData::ManropeRegular_ttfSize))
    , mediumTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeMedium_ttf,
                                                               (size_t) OrvaneBinaryData::ManropeMedium_ttfSize))
    , lightTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeLight_ttf,
                                                              (size_t) OrvaneBinaryData::ManropeLight_ttfSize))
    , regularFace (std::make_unique<Embedded> (regularTypeface, OrvaneBinaryData::ManropeRegular_ttf,
                                               (size_t) OrvaneBinaryData::ManropeRegular_ttfSize))
    , mediumFace (std::make_unique<Embedded> (mediumTypeface, OrvaneBinaryData::ManropeMedium_ttf,
                                              (size_t) OrvaneBinaryData::ManropeMedium_ttfSize))
{
}

Fonts::~Fonts() = default;

// Matches by typeface pointer, not by name. The light typeface has no entry here, so its fonts,
// like any foreign font, give null; covers then answers true and fontForText returns the font
// unchanged.
const Fonts::Embedded* Fonts::embeddedFor (const juce::Font& font) const
{
    const auto* typeface = font.getTypefacePtr().get();
    for (const auto* embedded : { regularFace.get(), mediumFace.get() })
        if (typeface == embedded->typeface.get())
            return embedded;
    return nullptr;
}

bool Fonts::covers (const juce::Font& font, juce::juce_wchar character) const
{
    const auto* embedded = embeddedFor (font);
    return embedded == nullptr || embedded->covers (character);
}

juce::Font Fonts::fontForText (const juce::Font& font, const juce::String& text) const
{
    const auto* embedded = embeddedFor (font);
    if (embedded == nullptr)
        return font;

    // One missing letter moves the whole text to the fallback, which still draws the covered
    // letters with the primary typeface. An empty text counts as complete.
    auto complete = true;
    for (auto character : text)
        complete = complete && embedded->covers (character);
    if (complete)
        return font;

    // A font built from a typeface starts with default settings, so the height, horizontal scale
    // and extra kerning are copied over to keep the text's size and spacing.
    juce::Font withFallback (embedded->withFallback());
    withFallback.setHeight (font.getHeight());
    withFallback.setHorizontalScale (font.getHorizontalScale());
    withFallback.setExtraKerningFactor (font.getExtraKerningFactor());
    return withFallback;
}

juce::Font Fonts::makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    // The font keeps the typeface pointer itself: an embedded face cannot be
    // found again by name through the system's font lists.
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

juce::Font Fonts::regular (float height) const { return makeFont (regularTypeface, height); }
juce::Font Fonts::medium (float height) const { return makeFont (mediumTypeface, height); }
} // namespace KavrinTypography
