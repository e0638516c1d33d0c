/*
 * Checks that text with letters missing from the embedded font is drawn with glyphs from an
 * installed one. The first test works on typefaces: it asks for a font for a given text and
 * compares metrics and glyph outlines with the plain font and the system typeface. The second
 * types the same text into the save dialog's name field and compares rendered pixels. Both need an
 * installed font with the CJK letters.
 */
#include "support/EditorTestSupport.h"
#include "ui/look/KavrinFontFallback.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/SaveAsDialogContent.h"

using KavrinTypography::FallbackTypeface;

namespace
{
// Mixes letters the embedded font has with ones it lacks. A hex escape runs on for as long as hex
// digits follow; "\xa9" ends here because m is not one, but a letter from a to f in its place
// would be swallowed.
const auto kTyped = juce::String (juce::CharPointer_UTF8 ("\xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac")); // "Ωmega 日本"
const juce::juce_wchar kSun = 0x65e5, kBook = 0x672c;

// Bounds of one letter's outline, used as a fingerprint of its shape. The letter is first mapped
// to the typeface's own glyph number; with no glyph the path stays empty and so do the bounds.
juce::Rectangle<float> outlineBounds (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    if (! glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), path);
    return path.getBounds();
}

// The size, colours and baseline are fixed, so two pictures of the same text differ only through
// the font.
juce::Image render (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 160, 28, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (OrvanePalette::raisedSurface);
    g.setColour (OrvanePalette::textPrimary);
    g.setFont (font);
    g.drawSingleLineText (text, 4, 20);
    return image;
}

// Walks the size of a, so both pictures should be equally large, as those from render are.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

// Letters the embedded font lacks come from an installed font that has them, one
// letter at a time; the embedded font's own letters, advances and kerning stay.
// Text it covers keeps the embedded font itself, so no other picture changes.
TEST (LookFonts, TypedLettersTheEmbeddedFontLacksComeFromASystemFont)
{
    const auto& fonts = KavrinTypography::Fonts::get();
    for (const auto& plain : { fonts.regular (15.0f), fonts.medium (13.0f) })
    {
        // The same typeface pointer means that no fallback was put in.
        EXPECT_EQ (fonts.fontForText (plain, "Orbit Array *").getTypefacePtr(), plain.getTypefacePtr());
        EXPECT_TRUE (fonts.covers (plain, 'm'));
        EXPECT_FALSE (fonts.covers (plain, kSun));

        const auto shown = fonts.fontForText (plain, kTyped);
        // Fatal, because without a fallback typeface the outline checks below would compare the
        // plain font with itself.
        ASSERT_NE (shown.getTypefacePtr(), plain.getTypefacePtr());
        EXPECT_FLOAT_EQ (shown.getHeight(), plain.getHeight());
        EXPECT_FLOAT_EQ (shown.getAscent(), plain.getAscent());
        // Same advances and kerning for the embedded font's letters.
        EXPECT_NEAR (shown.getStringWidthFloat ("mega Orbit AVATAR"), plain.getStringWidthFloat ("mega Orbit AVATAR"),
                     0.01f);

        // Iterates over code points, not bytes, so each CJK letter comes up once.
        for (const auto c : kTyped)
        {
            SCOPED_TRACE ((int) c);
            if (fonts.covers (plain, c))
            {
                EXPECT_EQ (outlineBounds (*shown.getTypefacePtr(), c), outlineBounds (*plain.getTypefacePtr(), c));
                continue;
            }
            auto system = FallbackTypeface::systemTypefaceFor (c);
            ASSERT_NE (system, nullptr) << "no installed font has the letter (scripts/setup.sh installs one)";
            const auto drawn = outlineBounds (*shown.getTypefacePtr(), c);
            // The two checks belong together: the letter has the system font's shape, and that
            // shape is not the box the embedded font would draw.
            EXPECT_EQ (drawn, outlineBounds (*system, c));
            EXPECT_NE (drawn, outlineBounds (*plain.getTypefacePtr(), c)) << "the embedded font's missing-glyph box";
        }
    }
    EXPECT_NE (FallbackTypeface::systemTypefaceFor (kBook), nullptr);
}

// The name field switches to the font with the fallback as letters it lacks are
// typed; the picture shows the letters, not boxes.
TEST (LookFonts, NameFieldShowsTypedLettersOfAnyScript)
{
    SaveAsDialogContent dialog ("Init", [] (juce::String) {});
    auto& field = dialog.getNameField();
    const auto plainTypeface = field.getFont().getTypefacePtr();
    // Selects "Init", so the insertion replaces the name instead of adding to it.
    field.setHighlightedRegion ({ 0, 4 });
    field.insertTextAtCaret (kTyped);
    EXPECT_EQ (field.getText(), kTyped);
    EXPECT_NE (field.getFont().getTypefacePtr(), plainTypeface);
    EXPECT_FLOAT_EQ (field.getFont().getHeight(), 15.0f);

    juce::Image picture;
    EditorTest::writeScreenshot (dialog, "save-as-name-any-script", &picture);

    // The CJK letters' picture is not the embedded font's boxes.
    const auto cjk = juce::String::charToString (kSun) + juce::String::charToString (kBook);
    // The same 15 px height as the field's font, so the pixel count reflects the glyphs and not
    // their size.
    const auto boxes = render (KavrinTypography::Fonts::get().regular (15.0f), cjk);
    const auto letters = render (field.getFont(), cjk);
    EXPECT_GT (differingPixels (boxes, letters), 40);
    juce::Image both (juce::Image::RGB, 160, 56, true, juce::SoftwareImageType());
    {
        juce::Graphics g (both);
        g.drawImageAt (boxes, 0, 0);
        g.drawImageAt (letters, 0, 28);
    }
    juce::PNGImageFormat png;
    juce::FileOutputStream out (juce::File (ORVANE_SCREENSHOT_DIR).getChildFile ("font-fallback-cjk.png"));
    if (out.openedOk())
    {
        // JUCE opens an existing file for appending; without the rewind and truncate a second run
        // would put its picture after the old one.
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (both, out);
    }
}
