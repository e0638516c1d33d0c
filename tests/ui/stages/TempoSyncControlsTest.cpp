/*
 * Exercises the tempo-sync division box and the sync toggle as a user would meet them. The
 * division tests send synthetic mouse input to a hosted control, then compare three records of the
 * result: the parameter's value, the index the control shows, and the gestures a spy saw, with
 * undo steps counted where history matters. They share one fixture, whose startAt has to run
 * before anything is counted because it resets all of these together. The remaining checks sample
 * rendered pixels, the toggle's by calling its paint method directly without a processor.
 */
#include "support/EditorTestSupport.h"
#include "ui/look/LookTestSupport.h"

#include "params/OrvaneParameterLayout.h"
#include "support/ProcessorProbe.h"
#include "ui/look/OrvanePalette.h"
#include "ui/stages/TempoSyncDivisionControl.h"
#include "ui/stages/TempoSyncToggleControl.h"

using namespace EditorTest;

namespace
{
const juce::String kDivision = "stage3_m1SyncDivision";
const juce::String kOtherDivision = "globalM2SyncDivision";

// Binds one control to kDivision inside a host panel and listens to the processor's gestures. The
// control keeps its own copy of the index, so tests that change the parameter behind its back must
// call refreshFromParameter before looking at it.
struct DivisionControl : ProcessorFixture
{
    PanelHost host;
    TempoSyncDivisionControl control;
    std::unique_ptr<GestureSpy> spy;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        host.host (control, { 10, 10, 70, 26 });
        control.setParameter (&parameter (kDivision));
        spy = std::make_unique<GestureSpy> (*processor);
    }

    void TearDown() override
    {
        // The spy was built on the processor, so it is released before the base fixture tears
        // down.
        spy.reset();
        ProcessorFixture::TearDown();
    }

    // The automation's own change goes into the tree and out of the undo history,
    // so that the steps counted afterwards are the control's alone.
    void startAt (int index)
    {
        setValue (kDivision, (float) index);
        // copyState flushes pending parameter values into the tree. Without it the setup change
        // could arrive there later, after the history was cleared, and be counted as an undo step
        // of the control.
        processor->apvts.copyState();
        ProcessorProbe (*processor).undoManager.clearUndoHistory();
        // The control does not follow the parameter by itself, and a drag or wheel step should
        // begin from the new index.
        control.refreshFromParameter();
        spy->clear();
    }

    // Reads the parameter, not the control, so comparing it with getDivisionIndex shows whether
    // the two agree.
    int index() const { return (int) value (kDivision); }

    // The middle of the 70 by 26 control, in its own coordinates.
    static constexpr juce::Point<float> kCentre { 35.0f, 13.0f };
    // Screen y grows downwards, so a positive distance subtracts from y and a negative one drags
    // down.
    static juce::Point<float> up (float pixels) { return kCentre.translated (0.0f, -pixels); }
};
} // namespace

TEST_F (DivisionControl, DragStepsCountFromThePressPointWithTheirDeadZone)
{
    struct Case
    {
        float upPixels;
        bool shift;
        int steps;
        int begins;
    };
    // A step takes 14 px, or 56 px with Shift, and the distance is rounded to the nearest step
    // with halves going away from zero: 20 / 14 gives 1, 21 / 14 = 1.5 gives 2, and -35 / 14 =
    // -2.5 gives -3. With Shift, 28 / 56 = 0.5 gives 1. The gesture has its own smaller threshold:
    // 3 px opens none, while 6 px opens one although the index has not moved.
    const Case cases[] = {
        { 3.0f, false, 0, 0 },  { -3.0f, false, 0, 0 }, { 6.0f, false, 0, 1 },   { 7.0f, false, 1, 1 },
        { 20.0f, false, 1, 1 }, { 21.0f, false, 2, 1 }, { -7.0f, false, -1, 1 }, { -35.0f, false, -3, 1 },
        { 27.0f, true, 0, 1 },  { 28.0f, true, 1, 1 },  { 84.0f, true, 2, 1 },   { -28.0f, true, -1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.upPixels) + (c.shift ? " px with Shift" : " px"));
        startAt (8);
        Mouse m (control);
        m.drag (kCentre, up (c.upPixels), c.shift ? kShift : juce::ModifierKeys(), 5);

        EXPECT_EQ (index(), 8 + c.steps);
        EXPECT_EQ (control.getDivisionIndex(), 8 + c.steps);
        EXPECT_EQ (spy->begins (kDivision), c.begins);
        EXPECT_TRUE (spy->allClosed());
        EXPECT_FALSE (control.isPressed());
    }
}

TEST_F (DivisionControl, DragStopsAtTheEndsAndComesBackAtOnce)
{
    startAt (22);
    Mouse m (control);
    m.press (kCentre);
    // 200 px would be 14 steps from 22, but the index is held at the last division, 24.
    m.dragTo (up (200.0f));
    EXPECT_EQ (index(), 24);
    m.dragTo (up (14.0f)); // one step above the press, however far past the end it went
    EXPECT_EQ (index(), 23);
    m.dragTo (up (-400.0f));
    EXPECT_EQ (index(), 0);
    m.dragTo (up (-294.0f)); // 21 steps down from 22 leaves 1
    EXPECT_EQ (index(), 1);
    m.releaseWhereDragged();

    EXPECT_EQ (spy->begins (kDivision), 1);
    EXPECT_TRUE (spy->allClosed());
}

TEST_F (DivisionControl, WheelStepsAreOneGestureEachAndNoneAtTheEnds)
{
    struct Case
    {
        int start;
        float delta;
        int expected;
    };
    // Only the sign of the delta counts, so 3.5 and 0.1 both move one step and -0.01 still moves
    // one down. A zero delta, or a step beyond 0 or 24, must open no gesture.
    for (const auto& c : { Case { 8, 0.1f, 9 }, Case { 8, 3.5f, 9 }, Case { 8, -0.01f, 7 }, Case { 8, 0.0f, 8 },
                           Case { 24, 1.0f, 24 }, Case { 0, -1.0f, 0 }, Case { 23, 1.0f, 24 } })
    {
        SCOPED_TRACE (juce::String (c.start) + " by " + juce::String (c.delta));
        startAt (c.start);
        const auto stepsBefore = undoSteps();
        Mouse (control).wheel (kCentre, c.delta);

        const auto moved = c.expected != c.start;
        EXPECT_EQ (index(), c.expected);
        EXPECT_EQ (spy->begins (kDivision), moved ? 1 : 0);
        EXPECT_EQ (undoSteps() - stepsBefore, moved ? 1 : 0);
        EXPECT_TRUE (spy->allClosed());
    }
}

TEST_F (DivisionControl, DoubleClickWritesAQuarterAsOneGestureEvenWhenAlreadyThere)
{
    for (const auto start : { 17, 8 })
    {
        startAt (start);
        const auto stepsBefore = undoSteps();
        Mouse (control).doubleClick (kCentre);

        EXPECT_EQ (index(), 8);
        EXPECT_EQ (control.getDivisionIndex(), 8);
        EXPECT_EQ (spy->begins (kDivision), 1) << start;
        EXPECT_TRUE (spy->allClosed());
        // An unchanged value leaves nothing to undo.
        EXPECT_EQ (undoSteps() - stepsBefore, start != 8 ? 1 : 0);
    }
}

TEST_F (DivisionControl, EachDragDoubleClickAndWheelStepIsOneUndoStep)
{
    startAt (8);
    Mouse m (control);

    // 30 / 14 rounds to 2 steps; both steps belong to one gesture and so to one undo step.
    m.drag (kCentre, up (30.0f));  // 8 -> 10
    m.wheel (kCentre, 1.0f);       // 11
    m.wheel (kCentre, 1.0f);       // 12
    m.doubleClick (kCentre);       // 8
    m.drag (kCentre, up (-14.0f)); // 7
    ASSERT_EQ (index(), 7);
    EXPECT_EQ (undoSteps(), 5);

    // Undo walks back through the value held before each action, ending at the start index 8.
    for (const auto expected : { 8, 12, 11, 10, 8 })
    {
        ProcessorProbe (*processor).undoManager.undo();
        EXPECT_EQ (index(), expected);
    }
    EXPECT_TRUE (spy->allClosed());
}

TEST_F (DivisionControl, EveryWayOutOfADragEndsItsGesture)
{
    struct WayOut
    {
        const char* name;
        std::function<void (DivisionControl&)> leave;
    };
    const WayOut wayOuts[] = {
        { "release", [] (DivisionControl& t) { Mouse (t.control).releaseWhereDragged(); } },
        { "hidden", [] (DivisionControl& t) { t.control.setVisible (false); } },
        { "removed from the window", [] (DivisionControl& t) { t.host.removeChildComponent (&t.control); } },
        { "disabled", [] (DivisionControl& t) { t.control.setEnabled (false); } },
        { "ancestor hidden, then refreshed",
          [] (DivisionControl& t)
          {
              t.host.setVisible (false);
              t.control.refreshFromParameter();
          } },
        { "bound to another parameter",
          [] (DivisionControl& t) { t.control.setParameter (&t.parameter (kOtherDivision)); } },
        { "pressed again without a release", [] (DivisionControl& t) { Mouse (t.control).press (kCentre); } },
    };
    for (const auto& w : wayOuts)
    {
        SCOPED_TRACE (w.name);
        // An earlier way out may have hidden, detached, disabled or rebound the control, so
        // everything is restored before each case. The binding comes before startAt, which
        // refreshes the control from its bound parameter and clears the spy last.
        host.setVisible (true);
        host.host (control, { 10, 10, 70, 26 });
        control.setVisible (true);
        control.setEnabled (true);
        control.setParameter (&parameter (kDivision));
        startAt (8);

        Mouse m (control);
        m.press (kCentre);
        // 10 px is past the gesture threshold, so there is an open gesture to abandon.
        m.dragTo (up (10.0f));
        ASSERT_TRUE (control.isGestureActive());
        w.leave (*this);
        EXPECT_TRUE (spy->allClosed());
        EXPECT_EQ (spy->ends (kDivision), 1);
        // What is left of the abandoned drag writes nothing more.
        Mouse (control).releaseWhereDragged();
        EXPECT_TRUE (spy->allClosed());
    }
}

TEST_F (DivisionControl, BindingAndRefreshShowTheParametersDivision)
{
    setValue (kOtherDivision, 3.0f);
    control.setParameter (&parameter (kOtherDivision));
    EXPECT_EQ (control.getDivisionIndex(), 3);

    setValue (kOtherDivision, 20.0f); // automation: shown at the next refresh
    EXPECT_EQ (control.getDivisionIndex(), 3);
    control.refreshFromParameter();
    EXPECT_EQ (control.getDivisionIndex(), 20);

    control.setParameter (nullptr);
    // Unbinding keeps the last index shown, and a refresh with no parameter leaves it alone.
    EXPECT_EQ (control.getDivisionIndex(), 20);
    control.refreshFromParameter();
    EXPECT_EQ (control.getDivisionIndex(), 20);
}

TEST_F (DivisionControl, PressedBoxIsOutlinedAndLabelledInPink)
{
    startAt (3);
    const auto outlineAndText = [this]
    {
        juce::Image image;
        writeScreenshot (host, control.isPressed() ? "division-pressed" : "division-idle", &image);
        // The outline's straight top edge, and the brightest pixel of the label's middle row.
        auto brightest = juce::Colours::black;
        // The control sits at (10, 10) in the host, so its middle row is y = 10 + 13 = 23.
        // Antialiasing blends glyph edges with the background, so the brightest pixel is the
        // closest to the real text colour.
        for (int x = 20; x < 60; ++x)
        {
            const auto c = image.getPixelAt (x, 23);
            if (c.getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = c;
        }
        return std::pair { image.getPixelAt (45, 10), brightest };
    };

    const auto [idleOutline, idleText] = outlineAndText();
    EXPECT_TRUE (coloursNear (idleOutline, OrvanePalette::border, 6));
    EXPECT_TRUE (coloursNear (idleText, OrvanePalette::textPrimary, 40));

    Mouse (control).press (kCentre);
    const auto [pressedOutline, pressedText] = outlineAndText();
    EXPECT_TRUE (coloursNear (pressedOutline, OrvanePalette::brandPink, 6));
    EXPECT_TRUE (coloursNear (pressedText, OrvanePalette::brandPink, 40));
}

TEST (TempoSyncToggle, ShowsSyncInAccentWhenOnAndBrightensWhenHoveredOff)
{
    TempoSyncToggleControl toggle;
    toggle.setSize (36, 16);
    const auto probe = [&toggle] (bool highlighted)
    {
        // The hover state is passed straight to paintButton, so no mouse is needed.
        return LookTest::render (36, 16, [&] (juce::Graphics& g) { toggle.paintButton (g, highlighted, false); })
            .getPixelAt (3, 8);
    };
    const auto base = LookTest::over (LookTest::kBackground, OrvanePalette::panel.withAlpha ((juce::uint8) 0xb2));

    EXPECT_TRUE (LookTest::coloursNear (probe (false), base));
    EXPECT_TRUE (LookTest::coloursNear (probe (true), juce::Colour (0xff424242)));

    toggle.setToggleState (true, juce::dontSendNotification);
    // The accent is blended over the panel fill, not over the bare background, so the expected
    // colour starts from base. Hovering must not change it once the toggle is on.
    const auto on = LookTest::over (base, OrvanePalette::accent.withAlpha ((juce::uint8) 0xd9));
    EXPECT_TRUE (LookTest::coloursNear (probe (false), on));
    EXPECT_TRUE (LookTest::coloursNear (probe (true), on));

    EXPECT_TRUE (toggle.getClickingTogglesState());
    EXPECT_TRUE (toggle.getButtonText().isEmpty());
}
