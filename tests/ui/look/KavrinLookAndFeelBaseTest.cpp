/*
 * Draws toggles and combo boxes through the product look-and-feel into off-screen images and
 * compares chosen pixels with palette colours. The drawing methods are called directly, so hover
 * is passed as an argument and no window is needed. The pixel positions follow from the component
 * sizes set in each test, so changing a size means working out its coordinates again. Colour ids
 * and the combo box's label are checked without drawing.
 */
#include "LookTestSupport.h"

#include "ui/look/KavrinComboBox.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinToggle.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"

namespace
{
namespace Palette = KavrinGUIPalette;
using LookTest::coloursNear;
using LookTest::kBackground;
using LookTest::over;

// The product look-and-feel draws toggles and combo boxes with the maker's base.
struct MakerDrawing : ::testing::Test
{
    // Lives in the fixture, so it outlasts the toggles and boxes that the test bodies create and
    // point at it.
    OrvaneLookAndFeel lnf;

    // Renders the toggle at its current size, so setSize has to come first. The pressed flag is
    // always false.
    juce::Image drawToggle (KavrinToggle& t, bool highlighted = false)
    {
        // Colours looked up through the toggle fall back to this look-and-feel unless the button
        // sets its own.
        t.setLookAndFeel (&lnf);
        return LookTest::render (t.getWidth(), t.getHeight(),
                                 [&] (juce::Graphics& g) { lnf.drawToggleButton (g, t, highlighted, false); });
    }
};

// Which of the four toggle styles an image of an off toggle 60 x 30 shows.
int classifyToggleStyle (const juce::Image& img)
{
    // Styles 1 and 2 colour the right edge, here x = 58, y = 15, while 0 and 3 leave it bare.
    // Style 0 is then told by the tick box's top border at y = 7. Style 3 is what remains by
    // elimination, so a picture that matches nothing also counts as 3.
    const auto edge = img.getPixelAt (img.getWidth() - 2, 15);
    if (coloursNear (edge, juce::Colour (0xff121316), 1))
        return 1;
    if (coloursNear (edge, Palette::panel, 1))
        return 2;
    if (coloursNear (img.getPixelAt (8, 7), Palette::border, 1))
        return 0;
    return 3;
}
} // namespace

TEST_F (MakerDrawing, ColourTableComesFromThePalette)
{
    struct Entry
    {
        int id;
        juce::Colour expected;
    };
    // The alpha values are part of the comparison: 0x2e is about 18 percent and 0x59 about 35
    // percent.
    const Entry entries[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::background },
        { juce::ToggleButton::tickColourId, Palette::accent },
        { juce::ComboBox::arrowColourId, Palette::textMuted },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::accent.withAlpha ((juce::uint8) 0x2e) },
        { juce::TooltipWindow::outlineColourId, Palette::border },
        { juce::TextEditor::outlineColourId, Palette::accent },
        { juce::TextEditor::highlightColourId, Palette::accent.withAlpha ((juce::uint8) 0x59) },
        { juce::PopupMenu::headerTextColourId, Palette::textMuted },
        { juce::AlertWindow::backgroundColourId, Palette::raisedSurface },
        { juce::AlertWindow::outlineColourId, Palette::border },
    };
    for (const auto& e : entries)
        EXPECT_EQ (lnf.findColour (e.id).getARGB(), e.expected.getARGB()) << std::hex << e.id;
}

TEST_F (MakerDrawing, ToggleStylePropertySelectsTheDrawing)
{
    struct Case
    {
        const char* what;
        juce::var style;
        bool present;
        int expectedStyle;
    };
    // A missing property and an unknown number both fall back to style 0, and a number stored as a
    // double selects its style like an int.
    const Case cases[] = {
        { "absent", {}, false, 0 },    { "unknown value 7", 7, true, 0 }, { "1.0 stored as a double", 1.0, true, 1 },
        { "rounded box", 2, true, 2 }, { "indicator dot", 3, true, 3 },
    };

    for (const auto& c : cases)
    {
        KavrinToggle toggle;
        toggle.setSize (60, 30);
        // The absent case must leave the property unset altogether; setting an empty value would
        // be a different test.
        if (c.present)
            toggle.getProperties().set (KavrinLookAndFeelBase::propToggleStyle, c.style);
        EXPECT_EQ (classifyToggleStyle (drawToggle (toggle)), c.expectedStyle) << c.what;
    }
}

TEST_F (MakerDrawing, TickBoxIsLeftAlignedAndVerticallyCentred)
{
    // Height -> the box's top and bottom rows: 16 x 16 at y = 7 for 30 px, 10 x 10 at y = 0 for 10 px.
    struct Case
    {
        int height;
        int top;
        int bottom;
    };
    // For 30 px the box starts at (30 - 16) / 2 = 7 and its last row is 7 + 16 - 1 = 22. At 10 px
    // the box shrinks to the height and fills rows 0 to 9.
    for (const auto& c : { Case { 30, 7, 22 }, Case { 10, 0, 9 } })
    {
        KavrinToggle toggle;
        toggle.setSize (40, c.height);

        const auto off = drawToggle (toggle);
        // The x positions come from the rows: 22 / 2 = 11 and 9 / 2 = 4, both within the box and
        // clear of its corners.
        EXPECT_TRUE (coloursNear (off.getPixelAt (c.bottom / 2, c.top), Palette::border, 1)) << c.height;
        EXPECT_TRUE (coloursNear (off.getPixelAt (c.bottom / 2, c.bottom), Palette::border, 1)) << c.height;
        // The centre of the box, (7, 14) or (4, 4), shows the bare background while the toggle is
        // off.
        EXPECT_TRUE (coloursNear (off.getPixelAt ((c.bottom - c.top) / 2, (c.top + c.bottom) / 2), kBackground, 0));
        // The 10 px box begins at row 0, so there is no row above it to look at.
        if (c.top > 0)
        {
            EXPECT_TRUE (coloursNear (off.getPixelAt (8, c.top - 2), kBackground, 0));
        }

        toggle.setToggleState (true, juce::dontSendNotification);
        const auto on = drawToggle (toggle);
        // Switched on, both the centre and the border take the accent colour.
        EXPECT_TRUE (coloursNear (on.getPixelAt ((c.bottom - c.top) / 2, (c.top + c.bottom) / 2), Palette::accent, 1));
        EXPECT_TRUE (coloursNear (on.getPixelAt (c.bottom / 2, c.top), Palette::accent, 1)) << c.height;
        // Nothing right of the box without text.
        EXPECT_TRUE (coloursNear (on.getPixelAt (30, c.height / 2), kBackground, 0));
    }
}

TEST_F (MakerDrawing, PerButtonTickColourWinsInTheFirstThreeStyles)
{
    const juce::Colour custom (0xffd02020);
    // Style -> a pixel that shows the tick colour when on.
    struct Case
    {
        int style;
        int x;
        int y;
        juce::Colour expected;
    };
    // Each style shows the tick colour elsewhere: style 0 in the middle of the box, style 1 across
    // the fill at alpha 0xbf, about 75 percent, over the dark base, and style 2 on the top edge.
    const Case cases[] = {
        { 0, 8, 15, custom },
        { 1, 30, 15, over (juce::Colour (0xff121316), custom.withAlpha ((juce::uint8) 0xbf)) },
        { 2, 30, 0, custom },
    };

    for (const auto& c : cases)
    {
        // Here the style comes from the constructor and not from the property set by hand.
        KavrinToggle toggle ({}, c.style);
        toggle.setSize (60, 30);
        toggle.setColour (juce::ToggleButton::tickColourId, custom);
        toggle.setToggleState (true, juce::dontSendNotification);
        EXPECT_TRUE (coloursNear (drawToggle (toggle).getPixelAt (c.x, c.y), c.expected, 3)) << "style " << c.style;
    }
}

TEST_F (MakerDrawing, FilledBoxOffUsesRaisedSurfaceAndBrightensOnHover)
{
    KavrinToggle toggle ({}, 1);
    toggle.setSize (60, 30);
    // Inside the inner box, clear of the sheen line.
    EXPECT_TRUE (coloursNear (drawToggle (toggle).getPixelAt (30, 15), Palette::raisedSurface, 1));
    EXPECT_TRUE (
        coloursNear (drawToggle (toggle, true).getPixelAt (30, 15), Palette::raisedSurface.brighter (0.06f), 1));
}

TEST_F (MakerDrawing, IndicatorDotKeepsItsDotWhenDisabled)
{
    juce::Component parent;
    KavrinToggle toggle ("drift", 3);
    parent.addAndMakeVisible (toggle);
    toggle.setBounds (0, 0, 80, 20);
    toggle.setToggleState (true, juce::dontSendNotification);
    // Disabling the parent makes the toggle count as disabled while its own flag stays set. The
    // dot must still have the full pink, not a dimmed one.
    parent.setEnabled (false);

    EXPECT_TRUE (coloursNear (drawToggle (toggle).getPixelAt (5, 10), Palette::brandPink, 2));
}

TEST_F (MakerDrawing, ComboChevronHasItsApexTenPixelsFromTheRightEdge)
{
    juce::Component parent;
    KavrinComboBox box;
    parent.addAndMakeVisible (box);
    box.setBounds (0, 0, 100, 24);

    const auto draw = [&]
    {
        // The four zeros are the button rectangle; the chevron is expected to be placed from the
        // width and height alone.
        return LookTest::render (100, 24,
                                 [&] (juce::Graphics& g) { lnf.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box); });
    };

    // Brightest channel anywhere, and nothing outside the chevron's 5 x 3.25 box around (90, 14).
    const auto inspect = [] (const juce::Image& img, int& brightest)
    {
        brightest = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto level = (int) img.getPixelAt (x, y).getRed();
                // The chevron spans x = 87.5 to 92.5 and y = 10.75 to 14, and the limits allow a
                // pixel of slack at the sides. Red is enough to find it because the background has
                // none.
                if (x < 86 || x > 93 || y < 10 || y > 14)
                {
                    EXPECT_EQ (level, 0) << x << "," << y;
                }
                brightest = std::max (brightest, level);
            }
    };

    int enabledLevel = 0, disabledLevel = 0;
    const auto enabled = draw();
    inspect (enabled, enabledLevel);
    // The apex at x = 90 lies on the border between columns 89 and 90, so both must be lit just
    // above it.
    EXPECT_GT (enabled.getPixelAt (89, 13).getRed(), 40);
    EXPECT_GT (enabled.getPixelAt (90, 13).getRed(), 40);
    EXPECT_EQ (enabled.getPixelAt (90, 15).getRed(), 0);

    parent.setEnabled (false);
    inspect (draw(), disabledLevel);
    // With no red in the background, the level scales with the alpha. The ratio of the two peaks
    // therefore gives the disabled alpha, 0x66 / 255 = 0.4, without knowing the chevron's colour
    // or its edge smoothing.
    EXPECT_NEAR ((double) disabledLevel / (double) enabledLevel, 0x66 / 255.0, 0.06);
}

TEST_F (MakerDrawing, ComboTextLabelSitsInsideTheChevronMargin)
{
    juce::Component parent;
    KavrinComboBox box;
    box.setLookAndFeel (&lnf);
    parent.addAndMakeVisible (box);
    box.setBounds (0, 0, 100, 24);

    // The box creates its text label itself, so the test has to find it among the children.
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);

    lnf.positionComboBoxText (box, *label);
    // The label ends at x = 2 + 80 = 82, short of the chevron that begins at 87.5, and leaves one
    // pixel free above and below.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 1, 80, 22));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.0f);
    EXPECT_EQ (label->getFont().getTypefaceStyle(), KavrinTypography::Fonts::get().regular (10.0f).getTypefaceStyle());
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), Palette::textPrimary.getARGB());

    parent.setEnabled (false);
    // Run again after the change of state, so the colour is checked as this call leaves it on a
    // disabled box.
    lnf.positionComboBoxText (box, *label);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), Palette::textMuted.getARGB());

    box.setLookAndFeel (nullptr);
}
