/*
 * Pins the colour constants of two palettes and checks that the embedded font files give distinct,
 * correctly named weights. Colours are compared as packed ARGB numbers taken from tables. Regular
 * and medium come from the shared Fonts object and are checked by height, typeface pointer and
 * name, then by drawing the same text in both and comparing how much white it leaves. The light
 * weight and the licence text are read straight from the binary data.
 */
#include "LookTestSupport.h"

#include "OrvaneBinaryData.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

namespace
{
struct PaletteEntry
{
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

// Sum of ink a text leaves in white on black: a heavier weight leaves more.
juce::int64 inkOf (const juce::Font& font, const juce::String& text)
{
    // White on black gives equal red, green and blue, so summing the red channel is enough. The
    // text has to fit the 400 by 60 image, since ink outside it would not be counted.
    const auto image = LookTest::render (400, 60,
                                         [&] (juce::Graphics& g)
                                         {
                                             g.setColour (juce::Colours::white);
                                             g.setFont (font);
                                             g.drawText (text, 0, 0, 400, 60, juce::Justification::centred, false);
                                         });

    juce::int64 sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getRed();
    return sum;
}
} // namespace

TEST (LookPalette, MakerAndProductColoursHaveTheirValues)
{
    const PaletteEntry maker[] = {
        { "background", KavrinGUIPalette::background, 0xff0a0a0a },
        { "panel", KavrinGUIPalette::panel, 0xff101010 },
        { "border", KavrinGUIPalette::border, 0xff262626 },
        { "accent", KavrinGUIPalette::accent, 0xff3d7ce0 },
        { "clipWarning", KavrinGUIPalette::clipWarning, 0xffd84a4a },
        { "brandPink", KavrinGUIPalette::brandPink, 0xffffe0ff },
        { "brandCyan", KavrinGUIPalette::brandCyan, 0xffb8f8ff },
        { "textPrimary", KavrinGUIPalette::textPrimary, 0xffe8e8e5 },
        { "textMuted", KavrinGUIPalette::textMuted, 0xff6e6e6c },
        { "raisedSurface", KavrinGUIPalette::raisedSurface, 0xff1a1b1c },
        { "textDim", KavrinGUIPalette::textDim, 0xff707070 },
    };
    for (const auto& e : maker)
        EXPECT_EQ (e.colour.getARGB(), e.argb) << e.name;

    // Most entries repeat the maker's numbers, so a colour that changes in both palettes needs its
    // new value in both tables. controlTitleColour is the RGB of textPrimary with alpha 0xd1,
    // which is 209 of 255 or about 82 %.
    const PaletteEntry product[] = {
        { "background", OrvanePalette::background, 0xff0a0a0a },
        { "panel", OrvanePalette::panel, 0xff101010 },
        { "border", OrvanePalette::border, 0xff262626 },
        { "accent", OrvanePalette::accent, 0xff3d7ce0 },
        { "clipWarning", OrvanePalette::clipWarning, 0xffd84a4a },
        { "brandPink", OrvanePalette::brandPink, 0xffffe0ff },
        { "textPrimary", OrvanePalette::textPrimary, 0xffe8e8e5 },
        { "textMuted", OrvanePalette::textMuted, 0xff6e6e6c },
        { "raisedSurface", OrvanePalette::raisedSurface, 0xff1a1b1c },
        { "textDim", OrvanePalette::textDim, 0xff707070 },
        { "controlTitleColour", OrvanePalette::controlTitleColour, 0xd1e8e8e5 },
        { "analyzerSpectrum", OrvanePalette::analyzerSpectrum, 0xff44586e },
    };
    for (const auto& e : product)
        EXPECT_EQ (e.colour.getARGB(), e.argb) << e.name;
}

TEST (LookFonts, RegularAndMediumAreTheEmbeddedWeightsAtTheAskedHeight)
{
    const auto& fonts = KavrinTypography::Fonts::get();
    // Two calls must give the same object; tests that compare typeface pointers count on getting
    // the same faces back.
    EXPECT_EQ (&fonts, &KavrinTypography::Fonts::get());

    const auto regular = fonts.regular (10.0f);
    const auto medium = fonts.medium (10.0f);

    EXPECT_FLOAT_EQ (regular.getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (medium.getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (fonts.medium (26.0f).getHeight(), 26.0f);

    ASSERT_NE (regular.getTypefacePtr(), nullptr);
    ASSERT_NE (medium.getTypefacePtr(), nullptr);
    EXPECT_NE (regular.getTypefacePtr().get(), medium.getTypefacePtr().get());
    EXPECT_TRUE (regular.getTypefaceName().startsWith ("Manrope")) << regular.getTypefaceName();

    // A font may report its weight in the family name or in the style, so the two are joined and
    // the search covers both.
    const auto describe = [] (const juce::Font& f) { return f.getTypefaceName() + " " + f.getTypefaceStyle(); };
    EXPECT_TRUE (describe (medium).contains ("Medium")) << describe (medium);
    EXPECT_FALSE (describe (regular).contains ("Medium")) << describe (regular);

    // The medium face really is the heavier one, not the same outlines twice.
    const juce::String sample ("FOCUS 1.25 kHz");
    // Medium must leave over 5 % more ink than regular. The multiplication comes first because 21
    // / 20 alone is 1 in integers; a regular sum of 100000 asks for more than 105000.
    EXPECT_GT (inkOf (fonts.medium (24.0f), sample), inkOf (fonts.regular (24.0f), sample) * 21 / 20);
}

TEST (LookFonts, EmbeddedDataHoldsTheThreeWeightsAndTheirLicence)
{
    const auto light = juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeLight_ttf,
                                                                (size_t) OrvaneBinaryData::ManropeLight_ttfSize);
    ASSERT_NE (light, nullptr);
    EXPECT_TRUE ((light->getName() + " " + light->getStyle()).contains ("Light"));

    // The lower bound catches an empty or badly cut resource without tying the test to an exact
    // file size.
    EXPECT_GT (OrvaneBinaryData::ManropeRegular_ttfSize, 100000);
    EXPECT_GT (OrvaneBinaryData::ManropeMedium_ttfSize, 100000);

    const juce::String licence (OrvaneBinaryData::ManropeOFL_txt, (size_t) OrvaneBinaryData::ManropeOFL_txtSize);
    EXPECT_TRUE (licence.contains ("SIL OPEN FONT LICENSE Version 1.1"));
}
