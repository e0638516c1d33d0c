/*
 * Checks what the look-and-feel draws and measures by calling its methods directly and probing
 * single pixels. One fixture holds a slider inside a parent; tests set properties, value or
 * enablement on them, then draw into an image of a known size. Probe points are worked out from
 * the geometry, so a changed radius, track height or padding moves them from one expected colour
 * to another. Fonts, tooltip placement and the call-out box are checked through their return
 * values and a few probes.
 */
#include "LookTestSupport.h"

#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"

namespace
{
namespace Palette = KavrinGUIPalette;
using LookTest::coloursNear;
using LookTest::kBackground;
using LookTest::over;

struct ProductDrawing : ::testing::Test
{
    // Declared first so that it is destroyed last: the slider points at it, and the slider is also
    // gone before its parent.
    OrvaneLookAndFeel lnf;
    juce::Component parent;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

    ProductDrawing()
    {
        slider.setLookAndFeel (&lnf);
        slider.setRange (0.0, 1.0);
        parent.addAndMakeVisible (slider);
    }

    ~ProductDrawing() override { slider.setLookAndFeel (nullptr); }

    juce::Image drawLinear (int w, int h)
    {
        // The bounds have to be set before the position is asked for, because the slider maps a
        // value to a pixel from its current size.
        slider.setBounds (0, 0, w, h);
        const auto pos = slider.getPositionOfValue (slider.getValue());
        return LookTest::render (
            w, h,
            [&] (juce::Graphics& g)
            { lnf.drawLinearSlider (g, 0, 0, w, h, pos, 0.0f, 0.0f, slider.getSliderStyle(), slider); });
    }

    juce::Image drawKnob (int w, int h, float proportion)
    {
        // The style change stays on the fixture's slider. Angles run clockwise from the top, so
        // the sweep from 1.25 pi to 2.75 pi covers 270 degrees and leaves the gap at the bottom;
        // proportion 0.5 lands on 2 pi, straight up.
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setBounds (0, 0, w, h);
        constexpr auto pi = juce::MathConstants<float>::pi;
        return LookTest::render (w, h,
                                 [&] (juce::Graphics& g)
                                 { lnf.drawRotarySlider (g, 0, 0, w, h, proportion, 1.25f * pi, 2.75f * pi, slider); });
    }

    bool isBackground (const juce::Image& img, int x, int y) const
    {
        // Tolerance 0 means that even a faint anti-aliased edge counts as drawn, so probes for
        // empty space must keep clear of partly covered pixels.
        return coloursNear (img.getPixelAt (x, y), kBackground, 0);
    }
};
} // namespace

TEST_F (ProductDrawing, TextButtonFontIsMediumAtSixTenthsOfTheHeightUpToSixteen)
{
    juce::TextButton button;
    const auto medium = KavrinTypography::Fonts::get().medium (10.0f);
    // Six tenths of 22 is 13.2 and the expected height is 13, so heights come out as whole pixels.
    // At 27 the product is 16.2 and at 40 it is 24, and both end at the cap of 16.
    for (const auto& [height, expected] :
         { std::pair { 20, 12.0f }, { 22, 13.0f }, { 25, 15.0f }, { 27, 16.0f }, { 40, 16.0f } })
    {
        const auto font = lnf.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), expected) << height;
        EXPECT_EQ (font.getTypefacePtr().get(), medium.getTypefacePtr().get());
    }
}

TEST_F (ProductDrawing, AlertAndMenuFontsAreRegular)
{
    // The typeface is shared between heights, so the pointer taken at height 10 can be compared
    // with fonts of 15 and 17.
    const auto regular = KavrinTypography::Fonts::get().regular (10.0f).getTypefacePtr().get();
    EXPECT_FLOAT_EQ (lnf.getAlertWindowMessageFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (lnf.getAlertWindowFont().getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 17.0f);
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefacePtr().get(), regular);
    EXPECT_EQ (lnf.getAlertWindowMessageFont().getTypefacePtr().get(), regular);
}

TEST_F (ProductDrawing, ThickCentredKeyWinsOverTheVowelKey)
{
    // (50, 13) lies on the vowel slider's "E" stop line, above the thick track;
    // (120, 16) lies on the thick track's upper edge, above the vowel track.
    slider.getProperties().set (OrvaneLookAndFeel::propVowelStyle, true);
    auto img = drawLinear (200, 40);
    EXPECT_FALSE (isBackground (img, 50, 13));
    EXPECT_TRUE (isBackground (img, 120, 16));

    // The vowel key is still set here, so both keys are present and the swapped results show which
    // one is taken. In a 40 px slider the thick track spans 15.5 to 24.5, which covers row 16 but
    // not row 13.
    slider.getProperties().set (OrvaneLookAndFeel::propThickCentredSlider, true);
    img = drawLinear (200, 40);
    EXPECT_TRUE (isBackground (img, 50, 13));
    EXPECT_FALSE (isBackground (img, 120, 16));
}

TEST_F (ProductDrawing, ThickCentredSpanRunsFromTheNeutralValue)
{
    slider.getProperties().set (OrvaneLookAndFeel::propThickCentredSlider, true);
    slider.getProperties().set (OrvaneLookAndFeel::propCentredSliderNeutralValue, 0.5);
    slider.setValue (0.9, juce::dontSendNotification);
    slider.setBounds (0, 0, 200, 20);

    const auto neutralX = (int) slider.getPositionOfValue (0.5);
    const auto valueX = (int) slider.getPositionOfValue (0.9);
    // Halfway between the two positions lies inside the coloured span, while 20 px left of neutral
    // lies on the bare track.
    const auto spanX = (neutralX + valueX) / 2;
    const auto outsideX = neutralX - 20;

    struct Case
    {
        bool enabled;
        int spanAlpha;
    };
    // The accent is blended over the track at alpha 140 of 255 when enabled and 64 of 255 when
    // disabled. In the blue channel, 28 under 224 gives about 136 and 77, far enough apart for the
    // tolerance of 2 to tell the states from each other.
    for (const auto& c : { Case { true, 0x8c }, Case { false, 0x40 } })
    {
        // Disabling the parent is enough, since a component counts as enabled only while its
        // parents are too.
        parent.setEnabled (c.enabled);
        const auto img = drawLinear (200, 20);
        EXPECT_TRUE (coloursNear (img.getPixelAt (spanX, 10),
                                  over (Palette::raisedSurface, Palette::accent.withAlpha ((juce::uint8) c.spanAlpha))))
            << c.enabled;
        EXPECT_TRUE (coloursNear (img.getPixelAt (outsideX, 10), Palette::raisedSurface, 1));
    }
}

TEST_F (ProductDrawing, ThickCentredTrackIsNinePixelsTimesTheScale)
{
    slider.getProperties().set (OrvaneLookAndFeel::propThickCentredSlider, true);

    // Scale 1: track 5.5..14.5 in a 20 px slider; scale 0.56: 7.48..12.52.
    auto img = drawLinear (200, 20);
    // Row 6 lies fully inside 5.5 to 14.5 and row 4 fully outside. Row 5 would be half covered and
    // is not probed.
    EXPECT_FALSE (isBackground (img, 150, 6));
    EXPECT_TRUE (coloursNear (img.getPixelAt (150, 10), Palette::raisedSurface, 1));
    EXPECT_TRUE (isBackground (img, 150, 4));

    slider.getProperties().set (OrvaneLookAndFeel::propCentredSliderThicknessScale, 0.56);
    img = drawLinear (200, 20);
    EXPECT_TRUE (isBackground (img, 150, 6));
    EXPECT_TRUE (isBackground (img, 150, 13));
    EXPECT_TRUE (coloursNear (img.getPixelAt (150, 9), Palette::raisedSurface, 1));
}

TEST_F (ProductDrawing, VowelStopsSitAtQuartersOfTheWidth)
{
    slider.getProperties().set (OrvaneLookAndFeel::propVowelStyle, true);
    const auto img = drawLinear (200, 40);

    // Quarters of 200 px are 0, 50, 100, 150 and 200, the last one drawn in the final column, 199.
    // Column 53 below limits the width of a stop, and the other empty columns lie midway between
    // stops.
    for (const auto x : { 0, 50, 100, 150, 199 })
        EXPECT_FALSE (isBackground (img, x, 13)) << x;
    for (const auto x : { 25, 53, 75, 125, 175 })
        EXPECT_TRUE (isBackground (img, x, 13)) << x;
}

// Half of the shorter side is 30, and the radius of 27 is 3 px less. The centre is (50, 30), so
// the middle of pixel 67 is 17.5 px away, inside the ring from 15.7 to 18.4, while pixel 64 is
// 14.5 px away and falls short of it.
TEST_F (ProductDrawing, KnobInOneHundredBySixtyHasRadiusTwentySevenAtItsCentre)
{
    const auto img = drawKnob (100, 60, 0.5f);
    const juce::Colour body (0xff282a30);

    // Body ring between radius 0.58 R = 15.7 and 0.68 R = 18.4, right and below.
    EXPECT_TRUE (coloursNear (img.getPixelAt (67, 30), body, 1));
    EXPECT_TRUE (coloursNear (img.getPixelAt (50, 47), body, 1));
    EXPECT_FALSE (coloursNear (img.getPixelAt (64, 30), body, 3));
    // Below the knob, in the gap of the arc, nothing is drawn between body and ticks.
    EXPECT_TRUE (isBackground (img, 50, 50));
    // The pointer at mid-range points straight up.
    EXPECT_GT (img.getPixelAt (50, 20).getBrightness(), 0.5f);
    EXPECT_LT (img.getPixelAt (56, 20).getBrightness(), 0.4f);
}

TEST_F (ProductDrawing, DisabledKnobLosesTheGlowAndDimsTheValueArc)
{
    // At the left (angle 1.5 pi) the value arc of a mid-range value lies at
    // radius 0.8 R = 21.6: pixel 28 holds the arc, pixel 27 only its glow.
    const auto enabled = drawKnob (100, 60, 0.5f);
    parent.setEnabled (false);
    const auto disabled = drawKnob (100, 60, 0.5f);

    EXPECT_GT (enabled.getPixelAt (28, 30).getBlue(), 150);
    // The two bounds together ask for an arc that is dimmed but still drawn: blue must end between
    // 40 and 90.
    EXPECT_LT (disabled.getPixelAt (28, 30).getBlue(), 90);
    EXPECT_GT (disabled.getPixelAt (28, 30).getBlue(), 40);
    EXPECT_GT ((int) enabled.getPixelAt (27, 30).getBlue() - (int) disabled.getPixelAt (27, 30).getBlue(), 15);
}

TEST_F (ProductDrawing, TooltipOpensAwayFromTheNearestCorner)
{
    const juce::String tip ("Shift-drag for fine control");
    const auto layout = lnf.layoutTooltipText (tip);
    // The box is the text layout plus 18 px across and 14 px down. The cast cuts off the fraction,
    // and the expected rectangles rely on the same rounding.
    const auto w = (int) (layout.getWidth() + 18.0f);
    const auto h = (int) (layout.getHeight() + 14.0f);
    const juce::Rectangle<int> parentArea (0, 0, 1000, 800);

    struct Case
    {
        const char* where;
        juce::Point<int> mouse;
        juce::Point<int> expectedTopLeft;
    };
    // The tip opens 24 px right of or 12 px left of the mouse, and 6 px below or above it. From
    // (100, 100) that gives 124 and 106; on the far sides its own size is subtracted too, so from
    // x = 900 it ends at 888.
    const Case cases[] = {
        { "top-left", { 100, 100 }, { 124, 106 } },
        { "top-right", { 900, 100 }, { 900 - (w + 12), 106 } },
        { "bottom-left", { 100, 700 }, { 124, 700 - (h + 6) } },
        { "bottom-right", { 900, 700 }, { 900 - (w + 12), 700 - (h + 6) } },
        { "exactly at the middle counts as the first half", { 500, 400 }, { 524, 406 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lnf.getTooltipBounds (tip, c.mouse, parentArea),
                   juce::Rectangle<int> (c.expectedTopLeft.x, c.expectedTopLeft.y, w, h))
            << c.where;

    // Pushed back inside, and cut to a parent narrower than the tip.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 1100, 20 }, parentArea).getRight(), 1000);
    // The text needs more than 60 px, so the width is cut to the parent's instead of letting the
    // tip stick out.
    EXPECT_EQ (lnf.getTooltipBounds (tip, { 5, 5 }, { 0, 0, 60, 800 }).getWidth(), 60);
}

TEST_F (ProductDrawing, TooltipTextWrapsWithinItsMaximumWidth)
{
    const auto shortLayout = lnf.layoutTooltipText ("Bypass");
    EXPECT_EQ (shortLayout.getNumLines(), 1);
    EXPECT_NEAR (shortLayout.getWidth(), KavrinTypography::Fonts::get().regular (13.0f).getStringWidthFloat ("Bypass"),
                 1.0f);

    const auto longTip = juce::String::repeatedString (
        "Moves every stage's frequency together with the motion layers. ", 3);
    const auto longLayout = lnf.layoutTooltipText (longTip);
    EXPECT_GT (longLayout.getNumLines(), 1);
    // With the 18 px of padding, a text width of 382 makes a box of 400 px.
    EXPECT_LE (longLayout.getWidth(), 382.0f);
}

TEST_F (ProductDrawing, TooltipBoxIsRaisedSurfaceWithABorder)
{
    const auto img = LookTest::render (200, 40, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "x", 200, 40); });
    EXPECT_TRUE (coloursNear (img.getPixelAt (4, 20), Palette::raisedSurface, 1));
    EXPECT_TRUE (coloursNear (img.getPixelAt (0, 20), Palette::border, 1));
    EXPECT_TRUE (coloursNear (img.getPixelAt (100, 39), Palette::border, 1));
}

TEST_F (ProductDrawing, CallOutBoxIsFlatRaisedSurfaceWithBorderAndCornerSix)
{
    // The box keeps a reference to its content, so the content is declared first and outlives it.
    juce::Component content;
    content.setSize (40, 20);
    juce::CallOutBox box (content, { 10, 10, 10, 10 }, &parent);
    EXPECT_FLOAT_EQ (lnf.getCallOutBoxCornerSize (box), 6.0f);

    juce::Path shape;
    shape.addRectangle (10.0f, 10.0f, 60.0f, 30.0f);
    juce::Image unused;
    const auto img = LookTest::render (
        80, 50, [&] (juce::Graphics& g) { lnf.drawCallOutBoxBackground (box, g, shape, unused); });

    // The path spans 10 to 70 across and 10 to 40 down, so (40, 25) is its middle, well away from
    // the stroke.
    EXPECT_TRUE (coloursNear (img.getPixelAt (40, 25), Palette::raisedSurface, 1));
    // The 1.2 px stroke reaches 0.6 px outside the path; nothing beyond it.
    EXPECT_FALSE (isBackground (img, 40, 9));
    EXPECT_TRUE (isBackground (img, 40, 7));
}
