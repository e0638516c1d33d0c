/*
 * Sends synthetic mouse input to the stage inspector's controls and checks what reaches the
 * parameters: which ones change, how many gestures open and whether they close again. A test sets
 * parameters, calls pass() so that the inspector takes them up, then acts through Mouse or a
 * direct handler call while a GestureSpy on the processor counts. The spy has to exist before the
 * input and after the setup. The tests share helpers that list the knobs without a double-click
 * value and that put the Motion parameters back.
 */
#include "StageInspectorTestSupport.h"

using namespace EditorTest;
using StageInspectorTest::Fixture;
namespace ID = OrvaneParamIDs;

namespace
{
struct StageInspectorGestures : Fixture
{
    // The framework's double-click callback alone, as it follows a second press.
    static void doubleClick (juce::Slider& slider)
    {
        Mouse m (slider);
        slider.mouseDoubleClick (m.event (centreOf (slider), {}, true, 2));
    }

    // Mix and Output are left out, because they are the two knobs that do have a return value. The
    // pointers belong to the stage selected at the time of the call, so fetch the list again after
    // selecting another one.
    std::vector<juce::Slider*> knobsWithoutDoubleClick()
    {
        auto& s = shown();
        return { &s.offset.knob,
                 &s.drive.knob,
                 &s.rate.knob,
                 &s.depth.knob,
                 &s.resonance.knob,
                 &s.gain.knob,
                 &s.feedback.knob,
                 &s.damping.knob,
                 &s.amount.knob,
                 &s.skew.knob,
                 &s.vowelSlider,
                 &s.phase.knob,
                 &probe->globalDrive().knob,
                 &probe->globalRate().knob,
                 &probe->globalDepth().knob };
    }

    // Checks the slider's own flag as well as the effect of the callback. The callback is called
    // directly, so knobs that the present filter type or scope hides are covered too.
    void expectNoDoubleClickValue (const char* when)
    {
        SCOPED_TRACE (when);
        for (auto* knob : knobsWithoutDoubleClick())
        {
            EXPECT_FALSE (knob->isDoubleClickReturnEnabled());
            // A new spy for each knob starts the count at zero, so a failure belongs to the knob
            // in hand.
            GestureSpy spy (*processor);
            const auto before = knob->getValue();
            doubleClick (*knob);
            EXPECT_EQ (spy.totalBegins(), 0);
            EXPECT_EQ (knob->getValue(), before);
        }
    }

    // Zeroes the Motion switches, scopes and target that the rebind cases change, then goes back
    // to the first stage. A new case that touches another parameter must add it here, or its value
    // leaks into the next case. The number in stageId counts from one, the index in select from
    // zero.
    void resetMotion()
    {
        for (const auto& id :
             { ID::modScope, ID::m2Scope, ID::driveScope, ID::globalM2Enabled, stageId (1, "_m2Enabled"),
               stageId (2, "_m2Enabled"), stageId (1, "_motionTarget"), stageId (1, "_m1TempoSync") })
            setValue (id, 0.0f);
        select (0);
    }
};
} // namespace

TEST_F (StageInspectorGestures, DoubleClickReturnsOnlyFilterMixAndOutputAsOneGestureEach)
{
    setValue (ID::mixPercent, 40.0f);
    setValue (ID::outputTrimDb, -6.0f);
    // Brings the two setup values into the tree before the undo count is read, so that the two
    // steps expected below come from the double clicks.
    processor->flushParameterValuesIntoTree();
    const auto steps = undoSteps();

    GestureSpy spy (*processor);
    doubleClick (probe->mix().knob);
    doubleClick (probe->output().knob);
    EXPECT_FLOAT_EQ (value (ID::mixPercent), 100.0f);
    EXPECT_FLOAT_EQ (value (ID::outputTrimDb), 0.0f);
    EXPECT_EQ (spy.begins (ID::mixPercent), 1);
    EXPECT_EQ (spy.begins (ID::outputTrimDb), 1);
    EXPECT_TRUE (spy.allClosed());
    // One step for each knob: the two resets must not merge into one, and neither may add a
    // second.
    EXPECT_EQ (undoSteps(), steps + 2);

    // The framework's single-click modifier does the same.
    setValue (ID::mixPercent, 40.0f);
    // Mix was moved back to 40 first, since a value still at 100 would pass without any reset.
    Mouse (probe->mix().knob).click (centreOf (probe->mix().knob), kAlt);
    EXPECT_FLOAT_EQ (value (ID::mixPercent), 100.0f);

    // Every other knob has none, before and after the Motion knobs are rebound.
    expectNoDoubleClickValue ("as built");
    // Target 4 makes the knob an amount instead of a frequency, so the knobs are bound to
    // different parameters than in the first check.
    setValue (stageId (1, "_m2Enabled"), 1.0f);
    setValue (stageId (1, "_m2Target"), 4.0f);
    pass();
    expectNoDoubleClickValue ("bound to Motion 2 amounts");
    // Global Motion 2 needs both the scope and its own enable switch.
    setValue (ID::m2Scope, 1.0f);
    setValue (ID::globalM2Enabled, 1.0f);
    pass();
    expectNoDoubleClickValue ("global Motion 2");
    resetMotion();
    expectNoDoubleClickValue ("back on Motion 1");
}

// Only the primary button moves a control: a right or middle drag, double click
// or Alt-click changes no value and opens no gesture; the same left drag does.
TEST_F (StageInspectorGestures, OnlyTheLeftButtonDragsOrResets)
{
    // 40 is away from the reset value of 100 and leaves room to drag either way, so a wrongly
    // accepted drag or reset would show.
    setValue (ID::mixPercent, 40.0f);
    // The controls the stage's panel lays out now (others have no size to drag in).
    std::vector<juce::Component*> controls;
    for (auto* knob : knobsWithoutDoubleClick())
        controls.push_back (knob);
    for (juce::Component* other : std::initializer_list<juce::Component*> {
             &probe->mix().knob, &probe->output().knob, &probe->globalDivision(), &shown().divisionControl })
        controls.push_back (other);
    controls.erase (
        std::remove_if (controls.begin(), controls.end(), [] (juce::Component* c) { return c->getBounds().isEmpty(); }),
        controls.end());
    // Guards against a layout that leaves nearly everything empty, where the loop below would pass
    // after checking next to nothing.
    ASSERT_GE (controls.size(), 6u);

    for (auto* control : controls)
    {
        SCOPED_TRACE (typeid (*control).name() + juce::String (" ") + control->getTitle());
        const auto centre = centreOf (*control);
        // The whole state as XML, so a write to any parameter in it shows up, not just one to the
        // parameter of the control under test.
        const auto snapshot = [this] { return processor->apvts.copyState().toXmlString(); };
        const auto before = snapshot();
        for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
        {
            GestureSpy spy (*processor);
            Mouse mouse (*control, button);
            // The two drags go in opposite directions, because a value already at one end of its
            // range could not show a drag towards that end.
            mouse.drag (centre, centre.translated (40.0f, -60.0f));
            mouse.drag (centre, centre.translated (-40.0f, 60.0f), kShift);
            mouse.doubleClick (centre);
            mouse.click (centre, kAlt);
            EXPECT_EQ (spy.totalBegins(), 0);
            EXPECT_EQ (spy.totalChanges(), 0);
        }
        EXPECT_EQ (snapshot(), before);

        GestureSpy spy (*processor);
        // The counterpart to the checks above: the same path with the default button must change
        // something, which proves that the earlier drags were long enough to count.
        Mouse (*control).drag (centre, centre.translated (40.0f, -60.0f));
        EXPECT_GE (spy.totalChanges(), 1);
        EXPECT_TRUE (spy.allClosed());
    }
}

TEST_F (StageInspectorGestures, ADragAcrossARebindKeepsItsGestureAndItsParameter)
{
    // One rebind that happens in the middle of a drag. The members are functions because each has
    // to run at its own moment in the loop below.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<juce::Component&()> control;
        std::function<void()> flip; // what changes under the drag
        juce::String startId;
        std::function<std::set<juce::String>()> writtenAfter; // by what is shown after the release
        // Must stay unwritten during the drag, and must be the one parameter written once the
        // mouse is up.
        juce::String afterId;
    };

    auto& set = shown();
    // In the first case the rate knob is pressed while it writes stage 1's _modRateHz. Motion 2 is
    // switched on mid-drag, the next move still writes _modRateHz, and after the release the same
    // knob writes _m2RateHz. Where the flip swaps the dragged knob for another one, writtenAfter
    // asks the knob that took its place.
    const Case cases[] = {
        { "Motion 2 switched on under the rate knob", [] {}, [&]() -> juce::Component& { return set.rate.knob; },
          [this] { setValue (stageId (1, "_m2Enabled"), 1.0f); }, stageId (1, "_modRateHz"),
          [&] { return writtenBy (set.rate.knob); }, stageId (1, "_m2RateHz") },
        { "target changed to an amount under the depth knob", [] {},
          [&]() -> juce::Component& { return set.depth.knob; },
          [this] { setValue (stageId (1, "_motionTarget"), 4.0f); }, stageId (1, "_modDepthHz"),
          [&] { return writtenBy (set.depth.knob); }, stageId (1, "_motionAmount") },
        { "Motion 1 made global under the depth knob", [] {}, [&]() -> juce::Component& { return set.depth.knob; },
          [this] { setValue (ID::modScope, 1.0f); }, stageId (1, "_modDepthHz"),
          [&] { return writtenBy (probe->globalDepth().knob); }, ID::globalModDepthHz },
        { "Motion 2 switched on under the phase knob", [] {}, [&]() -> juce::Component& { return set.phase.knob; },
          [this] { setValue (stageId (1, "_m2Enabled"), 1.0f); }, "stageM1PhaseOffsetDegrees1",
          [&] { return writtenBy (set.phase.knob); }, "stageM2PhaseOffsetDegrees1" },
        { "another stage selected under the global rate knob",
          [this]
          {
              // With Motion 1 global and Motion 2 already on for stage 2, selecting that stage
              // replaces the global rate knob with the stage's own, bound to Motion 2.
              setValue (ID::modScope, 1.0f);
              setValue (stageId (2, "_m2Enabled"), 1.0f);
          },
          [this]() -> juce::Component& { return probe->globalRate().knob; }, [this] { select (1); },
          ID::globalModRateHz, [this] { return writtenBy (probe->set (1).rate.knob); }, stageId (2, "_m2RateHz") },
        { "Motion 2 switched on under the division box", [this] { setValue (stageId (1, "_m1TempoSync"), 1.0f); },
          [&]() -> juce::Component& { return set.divisionControl; },
          [this] { setValue (stageId (1, "_m2Enabled"), 1.0f); }, stageId (1, "_m1SyncDivision"),
          [&] { return only (set.divisionControl.getParameter()->paramID); }, stageId (1, "_m2SyncDivision") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one processor, so each starts by clearing what the one before it left
        // behind.
        resetMotion();
        c.setUp();
        pass();

        auto& control = c.control();
        ASSERT_TRUE (control.isVisible());
        const auto start = centreOf (control);
        // Created after the setup and its pass, so that their writes are not counted.
        GestureSpy spy (*processor);
        Mouse m (control);
        m.press (start);
        m.dragTo (start - juce::Point<float> (0.0f, 30.0f));
        c.flip();
        // Both passes run with the button still down, which is when an early rebind would move the
        // drag to another parameter.
        pass();
        pass();
        // Nothing moves under the mouse while it is down.
        EXPECT_TRUE (control.isVisible());
        // Measured from the press point, so the pointer travels another 30 pixels after the flip
        // and has to write again.
        m.dragTo (start - juce::Point<float> (0.0f, 60.0f));
        m.releaseWhereDragged();

        EXPECT_TRUE (spy.allClosed());
        // Exactly one begin shows that the gesture was carried through the flip rather than closed
        // and opened again.
        EXPECT_EQ (spy.begins (c.startId), 1);
        EXPECT_GE (spy.changes (c.startId), 1);
        EXPECT_EQ (spy.changes (c.afterId), 0);

        // The pass after the release catches up.
        pass();
        EXPECT_EQ (c.writtenAfter(), only (c.afterId));
    }
}

TEST_F (StageInspectorGestures, ValueBubbleFollowsTheDepthBindingAndTheVowelBarHasNone)
{
    auto& set = shown();
    auto& bubble = host->magnifier;
    // Drags a control up and returns the text the bubble showed for it.
    const auto dragUp = [&bubble] (juce::Component& c)
    {
        Mouse m (c);
        m.press (centreOf (c));
        m.dragTo (centreOf (c) - juce::Point<float> (0.0f, 20.0f));
        // Read while the button is still down. The result is empty if the bubble is hidden or
        // belongs to another control, so an empty string stands for "no bubble for this control".
        const auto shownFor = bubble.isVisible() && bubble.getTarget() == &c ? bubble.getText() : juce::String();
        m.releaseWhereDragged();
        return shownFor;
    };

    const auto hz = dragUp (set.depth.knob);
    EXPECT_TRUE (hz.endsWith (" Hz")) << hz;
    EXPECT_EQ (hz, set.depth.readout.getText());

    // Target 1 turns the depth from a frequency into a percentage, and the bubble must change its
    // unit along with the readout.
    setValue (stageId (1, "_motionTarget"), 1.0f);
    pass();
    const auto percent = dragUp (set.depth.knob);
    EXPECT_TRUE (percent.endsWith ("%")) << percent;
    EXPECT_EQ (percent, set.depth.readout.getText());

    // Type 8 is Formant, the type that shows the vowel bar.
    setValue (stageId (1, "_filterMode"), 8.0f);
    pass();
    EXPECT_EQ (dragUp (set.vowelSlider), juce::String());
}
