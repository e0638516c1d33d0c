/*
 * Checks the mix bar of one stage: how far a vertical drag moves the mix, which buttons and keys
 * take part, what a double click does, and how the value is written and painted. The fixture puts
 * a bar over a real processor and a gesture spy beside it, so a test can compare the parameter's
 * value with the gestures and undo steps that led to it. Tests that count gestures or undo steps
 * call startAt() first, which sets the start value and then empties the undo history and the spy's
 * log.
 */
#include "support/EditorTestSupport.h"
#include "ui/look/LookTestSupport.h"

#include "support/ProcessorProbe.h"
#include "ui/look/OrvanePalette.h"
#include "ui/stages/StageMixScrubControl.h"

using namespace EditorTest;

namespace
{
// The id counts stages from one, while the bar's constructor takes an index from zero: index 1 is
// stage 2.
const juce::String kMix = "stage2_mixPercent";

struct MixScrub : ProcessorFixture
{
    PanelHost host;
    std::unique_ptr<StageMixScrubControl> bar;
    std::unique_ptr<GestureSpy> spy;

    // The middle of the 120 x 10 bar.
    static constexpr juce::Point<float> kPress { 60.0f, 5.0f };
    // Screen y grows downwards, so the sign is turned: up(4) is y = 1, and a negative distance
    // lies below the press point.
    static juce::Point<float> up (float pixels) { return kPress.translated (0.0f, -pixels); }

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        bar = std::make_unique<StageMixScrubControl> (processor->apvts, 1);
        host.host (*bar, { 20, 60, 120, 10 });
        spy = std::make_unique<GestureSpy> (*processor);
    }

    void TearDown() override
    {
        // The spy and the bar were built on the processor, so both go before the base tears it
        // down.
        spy.reset();
        bar.reset();
        ProcessorFixture::TearDown();
    }

    // Starts from a mix set as automation would, flushed and out of the undo
    // history, so that what is counted afterwards is the bar's alone.
    void startAt (float percent)
    {
        // The order matters: copyState() flushes the parameter value into the tree, and only then
        // is the undo history emptied, or the flush could leave a step behind. The spy is cleared
        // last so that the setup itself is not in its log.
        setValue (kMix, percent);
        processor->apvts.copyState();
        ProcessorProbe (*processor).undoManager.clearUndoHistory();
        bar->refreshFromState();
        spy->clear();
    }
};
} // namespace

TEST_F (MixScrub, DragMovesFromThePressPointAfterItsDeadZone)
{
    struct Case
    {
        float start;
        float upPixels;
        bool shift;
        float expected;
        int gestures;
    };
    // The full range takes 120 px, or 480 px with Shift. Three pixels are inside the dead zone and
    // change nothing, but once it is left the distance counts from the press point: 4 px gives 50
    // + 4 / 1.2 = 53.3, not a move of one pixel. Drags past either end stop at 0 or 100.
    const Case cases[] = {
        { 50.0f, 3.0f, false, 50.0f, 0 },    { 50.0f, -3.0f, false, 50.0f, 0 },  { 50.0f, 4.0f, false, 53.3f, 1 },
        { 50.0f, -4.0f, false, 46.7f, 1 },   { 0.0f, 120.0f, false, 100.0f, 1 }, { 0.0f, 300.0f, false, 100.0f, 1 },
        { 0.0f, 120.0f, true, 25.0f, 1 },    { 0.0f, 480.0f, true, 100.0f, 1 },  { 100.0f, -60.0f, false, 50.0f, 1 },
        { 100.0f, -900.0f, false, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + "% dragged " + juce::String (c.upPixels)
                      + (c.shift ? " px, Shift" : " px"));
        startAt (c.start);
        Mouse (*bar).drag (kPress, up (c.upPixels), c.shift ? kShift : juce::ModifierKeys(), 6);

        EXPECT_NEAR (value (kMix), c.expected, 0.06f);
        EXPECT_EQ (spy->begins (kMix), c.gestures);
        EXPECT_EQ (spy->ends (kMix), c.gestures);
        // One drag makes one undo step however many moves it has, and a drag that stays in the
        // dead zone makes none.
        EXPECT_EQ (undoSteps(), c.gestures);
        EXPECT_FALSE (bar->isPressed());
    }
}

// Another button's press drags nothing and resets nothing; one that arrives while
// a left drag's gesture is open (its release was lost) still closes that gesture.
TEST_F (MixScrub, OnlyTheLeftButtonDragsOrResets)
{
    startAt (50.0f);
    Mouse right (*bar, juce::ModifierKeys::rightButtonModifier);
    right.drag (kPress, up (60.0f));
    right.doubleClick (kPress);
    EXPECT_FLOAT_EQ (value (kMix), 50.0f);
    EXPECT_EQ (spy->totalBegins(), 0);

    Mouse left (*bar);
    left.press (kPress);
    // 30 px up would bring 50 to 75 and leaves the gesture open for the right press to close.
    left.dragTo (up (30.0f));
    ASSERT_TRUE (bar->isGestureActive());
    right.press (kPress);
    EXPECT_FALSE (bar->isGestureActive());
    EXPECT_FALSE (bar->isPressed());
    const auto afterLeft = value (kMix);
    // If the bar still followed the mouse, 90 px up from 50 would reach 100.
    right.dragTo (up (90.0f));
    EXPECT_FLOAT_EQ (value (kMix), afterLeft);
    EXPECT_TRUE (spy->allClosed());
}

TEST_F (MixScrub, ShiftMidDragJumpsToTheOtherScaleWithoutMovingTheStart)
{
    startAt (0.0f);
    Mouse m (*bar);
    m.press (kPress);
    m.dragTo (up (120.0f));
    EXPECT_NEAR (value (kMix), 100.0f, 0.06f);
    // The pointer stays put and only the scale changes: 120 px is the whole range without Shift
    // and a quarter of it with Shift. The value is worked out afresh from the start value of 0, so
    // it drops from 100 to 25. Back without Shift, 60 px gives 50.
    m.dragTo (up (120.0f), kShift);
    EXPECT_NEAR (value (kMix), 25.0f, 0.06f);
    m.dragTo (up (60.0f));
    EXPECT_NEAR (value (kMix), 50.0f, 0.06f);
    m.releaseWhereDragged();
    // Changing scale does not split the drag into two gestures.
    EXPECT_EQ (spy->begins (kMix), 1);
    EXPECT_TRUE (spy->allClosed());
}

TEST_F (MixScrub, DoubleClickIsOneGestureToFullWetEvenWhenAlreadyThere)
{
    for (const auto start : { 30.0f, 100.0f })
    {
        startAt (start);
        Mouse (*bar).doubleClick (kPress);
        EXPECT_FLOAT_EQ (value (kMix), 100.0f);
        EXPECT_FLOAT_EQ (bar->getDisplayValue(), 100.0f);
        EXPECT_EQ (spy->begins (kMix), 1) << start;
        EXPECT_TRUE (spy->allClosed());
        // From 100 the gesture still opens and closes, but the value does not change, so there is
        // nothing to undo.
        EXPECT_EQ (undoSteps(), start != 100.0f ? 1 : 0);
    }
}

TEST_F (MixScrub, ValueShowsInTheBubbleWhileDraggedAndHidesAfterRelease)
{
    startAt (30.0f);
    Mouse m (*bar);
    m.press (kPress);
    m.dragTo (up (8.4f)); // 30 + 7 = 37
    EXPECT_TRUE (host.magnifier.isVisible());
    EXPECT_EQ (host.magnifier.getText(), "37%");
    EXPECT_EQ (host.magnifier.getTarget(), bar.get());
    m.releaseWhereDragged();
    // Release starts a timer instead of hiding the bubble at once, so the timer is what can be
    // checked here.
    EXPECT_TRUE (host.magnifier.isTimerRunning());
}

TEST (MixScrubText, WholePercentHalvesAwayFromZeroAndNeverNan)
{
    struct Case
    {
        float percent;
        const char* text;
    };
    // 37.4 rounds down and 37.5 up. Values that are not finite read as full wet.
    for (const auto& c : { Case { 37.4f, "37%" }, Case { 37.5f, "38%" }, Case { 0.0f, "0%" }, Case { 99.5f, "100%" },
                           Case { std::numeric_limits<float>::quiet_NaN(), "100%" },
                           Case { std::numeric_limits<float>::infinity(), "100%" } })
        EXPECT_EQ (StageMixScrubControl::formatPercent (c.percent), c.text) << c.percent;
}

TEST_F (MixScrub, DimmedBarPaintsAtFortyPercentStrength)
{
    startAt (50.0f);
    // Paints the bar afresh for each sample, so it shows the present dimmed and pressed state. At
    // a mix of 50 the level fills the left 60 of 120 px: x = 10 lies in the level and x = 110 on
    // the bare background.
    const auto probe = [this] (int x)
    { return LookTest::render (120, 10, [this] (juce::Graphics& g) { bar->paint (g); }).getPixelAt (x, 2); };
    // The level is laid over the bar's background, which itself lies over the test background, so
    // both alphas count in the first colour and only the first alpha in the second.
    const auto look = [] (float backgroundAlpha, float levelAlpha)
    {
        const auto back = LookTest::over (LookTest::kBackground, OrvanePalette::panel.withAlpha (backgroundAlpha));
        return std::pair { LookTest::over (back, OrvanePalette::accent.withAlpha (levelAlpha)), back };
    };

    struct Case
    {
        bool dimmed, pressed;
        float backgroundAlpha, levelAlpha;
    };
    // Dimming multiplies each alpha by 0.4: 0.5 becomes 0.2, 0.22 becomes 0.088, and the pressed
    // 0.38 becomes 0.152.
    for (const auto& c : { Case { false, false, 0.5f, 0.22f }, Case { true, false, 0.2f, 0.088f },
                           Case { true, true, 0.2f, 0.152f }, Case { false, true, 0.5f, 0.38f } })
    {
        SCOPED_TRACE (juce::String (c.dimmed ? "dimmed" : "full") + (c.pressed ? ", pressed" : ""));
        bar->setDimmed (c.dimmed);
        if (c.pressed)
            Mouse (*bar).press (kPress);
        const auto [level, back] = look (c.backgroundAlpha, c.levelAlpha);
        EXPECT_TRUE (LookTest::coloursNear (probe (10), level));
        EXPECT_TRUE (LookTest::coloursNear (probe (110), back));
        // Ends the press so that the next case starts unpressed.
        Mouse (*bar).release (kPress);
    }
}
