/*
 * Checks the focus, motion and spread panel: its value texts, its layout at several widths, and
 * the two-way link between its controls and the parameters. The text test calls static formatters
 * and needs no processor. The others host a panel on the processor's apvts, move either a
 * parameter or a control, and read the opposite side, the readouts or the host's magnifier bubble.
 */
#include "support/EditorTestSupport.h"

#include "ui/shell/PluginEditor.h"
#include "ui/stages/FocusSpreadComponent.h"

using namespace EditorTest;

namespace
{
struct FocusSpread : HostedPanelFixture<FocusSpreadComponent>
{
    void SetUp() override
    {
        // The base SetUp runs first because the panel is bound to the processor's apvts.
        ProcessorFixture::SetUp();
        hostPanel ({ 0, 0, 379, 246 }, processor->apvts);
    }
};
} // namespace

TEST (FocusSpreadText, ReadoutsFormatTheirValuesAndFallBackForNonsense)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value;
        const char* focus;
        const char* motion;
        const char* spread;
    };
    // The focus unit is chosen before rounding: 999.5 rounds to 1000 but stays in Hz, while
    // 999.99993896484375, the float just below 1000, already reads as kHz. Zero, negatives and NaN
    // fall back to 1.00 kHz and 1.00x. Motion lets 0 and -3 through and replaces just NaN, with
    // 100.0%.
    for (const auto& c :
         { Case { 20.0, "20 Hz", "20.0%", "20.00x" }, Case { 999.4, "999 Hz", "999.4%", "999.40x" },
           Case { 999.5, "1000 Hz", "999.5%", "999.50x" },
           Case { 999.99993896484375, "1.00 kHz", "1000.0%", "1000.00x" },
           Case { 1000.0, "1.00 kHz", "1000.0%", "1000.00x" }, Case { 12345.0, "12.35 kHz", "12345.0%", "12345.00x" },
           Case { 87.5, "88 Hz", "87.5%", "87.50x" }, Case { 1.0, "1 Hz", "1.0%", "1.00x" },
           Case { 0.0, "1.00 kHz", "0.0%", "1.00x" }, Case { -3.0, "1.00 kHz", "-3.0%", "1.00x" },
           Case { nan, "1.00 kHz", "100.0%", "1.00x" } })
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (FocusSpreadComponent::formatFocusHz (c.value), c.focus);
        EXPECT_EQ (FocusSpreadComponent::formatMotionPercent (c.value), c.motion);
        EXPECT_EQ (FocusSpreadComponent::formatSpreadMultiplier (c.value), c.spread);
    }
}

TEST_F (FocusSpread, LayoutPlacesTwoKnobColumnsAboveTheSpreadRow)
{
    // Two halves of 170 hold the 116 knobs centred: (170 - 116) / 2 = 27, and 170 + 27 = 197. The
    // slider gets what the two 44-wide labels leave, 340 - 88 = 252.
    panel->setSize (340, 246);
    struct Expected
    {
        juce::Component& c;
        juce::Rectangle<int> bounds;
    };
    for (const auto& e :
         { Expected { panel->focusTitle, { 0, 0, 170, 14 } }, Expected { panel->focusKnob, { 27, 15, 116, 116 } },
           Expected { panel->focusReadout, { 0, 132, 170, 24 } }, Expected { panel->motionTitle, { 170, 0, 170, 14 } },
           Expected { panel->motionKnob, { 197, 15, 116, 116 } },
           Expected { panel->motionReadout, { 170, 132, 170, 24 } },
           Expected { panel->spreadTitle, { 0, 172, 170, 16 } },
           Expected { panel->spreadReadout, { 170, 172, 170, 16 } },
           Expected { panel->compressLabel, { 0, 192, 44, 32 } },
           Expected { panel->spreadSlider, { 44, 192, 252, 32 } },
           Expected { panel->expandLabel, { 296, 192, 44, 32 } } })
        EXPECT_EQ (e.c.getBounds(), e.bounds) << e.c.getName();

    // Narrow panels: the knobs keep their size and overhang their halves; the slider runs out of room.
    panel->setSize (200, 246);
    // Halves of 100 are narrower than the knob, so centring gives (100 - 116) / 2 = -8, and 100 -
    // 8 = 92 on the right.
    EXPECT_EQ (panel->focusKnob.getBounds(), juce::Rectangle<int> (-8, 15, 116, 116));
    EXPECT_EQ (panel->motionKnob.getBounds(), juce::Rectangle<int> (92, 15, 116, 116));
    panel->setSize (80, 100);
    // The left label takes its 44 first, the right one gets the remaining 36, and the slider ends
    // up with zero width rather than a negative one.
    EXPECT_EQ (panel->spreadSlider.getWidth(), 0);
    EXPECT_EQ (panel->expandLabel.getWidth(), 36);
}

TEST_F (FocusSpread, ReadoutsAndControlsFollowTheParameters)
{
    // The default 1000 Hz arrives a few millionths short from the parameter.
    ASSERT_LT (value ("focusHz"), 1000.0f);
    EXPECT_EQ (panel->focusReadout.getText(), "1.00 kHz");

    setValue ("focusHz", 12345.0f);
    setValue ("globalMotionIntensityPercent", 87.5f);
    setValue ("spread", 2.0f);
    EXPECT_EQ (panel->focusReadout.getText(), "12.35 kHz");
    EXPECT_EQ (panel->motionReadout.getText(), "87.5%");
    EXPECT_EQ (panel->spreadReadout.getText(), "2.00x");
    EXPECT_NEAR (panel->spreadSlider.getValue(), 2.0, 1e-4);
    EXPECT_NEAR (panel->focusKnob.getValue(), 12345.0, 0.5);
}

TEST_F (FocusSpread, SpreadOfOneSitsInTheMiddleAndTheEndsReachTheEnds)
{
    // The lower half of the track covers 0.25 to 1 and the upper half 1 to 4, which a linear range
    // would not do.
    EXPECT_NEAR (panel->spreadSlider.valueToProportionOfLength (1.0), 0.5, 1e-9);
    EXPECT_NEAR (panel->spreadSlider.valueToProportionOfLength (0.25), 0.0, 1e-9);
    EXPECT_NEAR (panel->spreadSlider.valueToProportionOfLength (4.0), 1.0, 1e-9);

    // A value set on screen arrives in real units.
    panel->spreadSlider.setValue (panel->spreadSlider.proportionOfLengthToValue (0.75), juce::sendNotificationSync);
    EXPECT_NEAR (value ("spread"), panel->spreadSlider.getValue(), 1e-3);
    // Three quarters along must lie above 1; a raw proportion of 0.75 passed on as the value would
    // fail here.
    EXPECT_GT (value ("spread"), 1.0f);
}

TEST_F (FocusSpread, KeyboardChangeShowsTheBubbleAndHidesItHalfASecondLater)
{
    struct Case
    {
        juce::Slider& control;
        juce::Label& readout;
    };
    for (const auto& c :
         { Case { panel->focusKnob, panel->focusReadout }, Case { panel->motionKnob, panel->motionReadout },
           Case { panel->spreadSlider, panel->spreadReadout } })
    {
        // The previous control left the bubble showing, so without this the visibility check could
        // pass on old state.
        host.magnifier.setVisible (false);
        const auto before = c.control.getValue();
        ASSERT_TRUE (pressKey (c.control, juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_NE (c.control.getValue(), before);
        EXPECT_TRUE (host.magnifier.isVisible());
        EXPECT_EQ (host.magnifier.getTarget(), &c.control);
        // The bubble and the readout say the same.
        EXPECT_EQ (host.magnifier.getText(), c.readout.getText());
        // The hiding itself is not waited for; a running timer with a 500 ms interval stands in
        // for it.
        EXPECT_TRUE (host.magnifier.isTimerRunning());
        EXPECT_EQ (host.magnifier.getTimerInterval(), 500);
    }
}

TEST_F (FocusSpread, KnobDragIsOneGestureAndDoubleClickRestoresTheMotionDefault)
{
    GestureSpy spy (*processor);
    Mouse m (panel->motionKnob);
    m.drag ({ 58.0f, 58.0f }, { 58.0f, 20.0f });
    EXPECT_EQ (spy.begins ("globalMotionIntensityPercent"), 1);
    EXPECT_TRUE (spy.allClosed());
    EXPECT_NE (value ("globalMotionIntensityPercent"), 100.0f);

    // The drag moved the value off its default of 100, so the double click has something to
    // restore.
    m.doubleClick ({ 58.0f, 58.0f });
    EXPECT_FLOAT_EQ (value ("globalMotionIntensityPercent"), 100.0f);
    EXPECT_TRUE (spy.allClosed());
}

TEST_F (FocusSpread, ScreenshotAtTheDefaultSizeAndPlaceInTheEditor)
{
    setValue ("spread", 2.0f);
    setValue ("globalMotionIntensityPercent", 87.5f);
    juce::Image image;
    writeScreenshot (host, "focus-spread", &image);
    EXPECT_EQ (image.getWidth(), 379);
    EXPECT_EQ (image.getHeight(), 246);

    TheOrvaneAudioProcessorEditor editor (*processor);
    // The editor gives the panel the same 379 by 246 that the fixture uses.
    EXPECT_EQ (editor.focusSpread.getBounds(), juce::Rectangle<int> (450, 518, 379, 246));
    writeScreenshot (editor, "editor-with-stage-panels");
}
