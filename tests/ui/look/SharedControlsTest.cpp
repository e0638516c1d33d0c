/*
 * Exercises the shared controls with hand-made mouse and key events and checks the value, state
 * and callbacks that follow. The segmented control and the toggle are pressed and released through
 * their mouse handlers; the rotary and linear sliders are dragged with and without Shift and
 * stepped by keys. The last test attaches both sliders to a real processor parameter and watches
 * its gestures and undo steps. There the order matters: the undo count is read after the parameter
 * is reset and before the first key.
 */
#include "LookTestSupport.h"
#include "support/EditorTestSupport.h"

#include "support/ProcessorProbe.h"
#include "ui/look/KavrinRotaryControl.h"
#include "ui/look/KavrinToggle.h"
#include "ui/look/OrvaneMagnifiedLinearSlider.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/PressableAccessibility.h"
#include "ui/look/ScopeSegmentedControl.h"

namespace
{
using LookTest::coloursNear;
using LookTest::mouseEvent;

struct SegmentedControl : ::testing::Test
{
    juce::Component parent;
    ScopeSegmentedControl control { "STAGE", "GLOBAL", {}, {}, 10.0f };
    int clicks = 0;
    int stateChanges = 0;

    SegmentedControl()
    {
        // With a width of 100 the two segments meet at x = 50, which the click positions in the
        // tests are chosen around.
        parent.setSize (200, 40);
        parent.addAndMakeVisible (control);
        control.setBounds (0, 0, 100, 24);
        control.onClick = [this] { ++clicks; };
        control.onStateChange = [this] { ++stateChanges; };
    }

    void clickAt (float x)
    {
        // Button declares mouseDown as protected, while Component has it public, so the call goes
        // through the base class. The press and the release hit the same point, at half the height
        // of 24.
        static_cast<juce::Component&> (control).mouseDown (mouseEvent (control, { x, 12.0f }));
        control.mouseUp (mouseEvent (control, { x, 12.0f }, {}, { x, 12.0f }));
    }
};
} // namespace

TEST_F (SegmentedControl, ReleaseSelectsTheHalfUnderTheMouseWithOneClick)
{
    clickAt (50.0f); // exactly half the width: segment B
    EXPECT_TRUE (control.getToggleState());
    EXPECT_EQ (clicks, 1);

    clickAt (75.0f); // B again: nothing to notify
    EXPECT_TRUE (control.getToggleState());
    EXPECT_EQ (clicks, 1);

    // Just left of the middle belongs to segment A, so the state flips back and the second click
    // is counted. The last click is on A again and must leave the count at 2.
    clickAt (49.5f);
    EXPECT_FALSE (control.getToggleState());
    EXPECT_EQ (clicks, 2);

    clickAt (10.0f);
    EXPECT_EQ (clicks, 2);
}

TEST_F (SegmentedControl, ReleaseLeavesTheButtonUnpressed)
{
    // This control handles the release itself, so it must also clear the pressed state. The check
    // is for not being down, as normal and over are both acceptable afterwards.
    static_cast<juce::Component&> (control).mouseDown (mouseEvent (control, { 80.0f, 12.0f }));
    ASSERT_EQ (control.getState(), juce::Button::buttonDown);
    control.mouseUp (mouseEvent (control, { 80.0f, 12.0f }, {}, { 80.0f, 12.0f }));
    EXPECT_NE (control.getState(), juce::Button::buttonDown);
    EXPECT_TRUE (control.getToggleState());
}

TEST_F (SegmentedControl, DisabledControlIgnoresReleases)
{
    // The release at x = 90 would select segment B if the control were enabled, so an unchanged
    // state shows that it was ignored.
    parent.setEnabled (false);
    control.mouseUp (mouseEvent (control, { 90.0f, 12.0f }));
    EXPECT_FALSE (control.getToggleState());
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (stateChanges, 0);
}

TEST_F (SegmentedControl, ActiveSegmentIsFilledWithTheAccent)
{
    const auto probe = [this] (bool highlighted, int x)
    {
        return LookTest::render (100, 24, [&] (juce::Graphics& g) { control.paintButton (g, highlighted, false); })
            .getPixelAt (x, 12);
    };
    // The panel colour is laid over the black background at 230 of 255, and the accent goes on top
    // of that blend. Its alpha is 107 normally and 140 under the mouse, about 42 % and 55 %.
    const auto base = LookTest::over (LookTest::kBackground, OrvanePalette::panel.withAlpha ((juce::uint8) 0xe6));
    const auto active = [&] (int alpha)
    { return LookTest::over (base, OrvanePalette::accent.withAlpha ((juce::uint8) alpha)); };

    // Columns 3 and 53 lie 3 px into each half. Switching the state below must swap their colours.
    EXPECT_TRUE (coloursNear (probe (false, 3), active (0x6b)));
    EXPECT_TRUE (coloursNear (probe (false, 53), base));
    EXPECT_TRUE (coloursNear (probe (true, 3), active (0x8c)));

    control.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (coloursNear (probe (false, 53), active (0x6b)));
    EXPECT_TRUE (coloursNear (probe (false, 3), base));
}

TEST (SharedControls, MagnifiedRotaryDragsFinelyWithShift)
{
    struct Case
    {
        bool shift;
        int expectedSensitivity;
        double expectedValue;
    };
    // The sensitivity is the number of pixels for the full range. A drag of 125 px therefore gives
    // 125 / 250 = 0.5, and with Shift 125 / 2500 = 0.05.
    for (const auto& c : { Case { false, 250, 0.5 }, Case { true, 2500, 0.05 } })
    {
        OrvaneMagnifiedRotaryControl knob;
        knob.setSize (60, 60);
        knob.setRange (0.0, 1.0);
        const auto mods = c.shift ? LookTest::kShift : juce::ModifierKeys();
        const juce::Point<float> start (30.0f, 30.0f);

        // Shift is read at the press, so the sensitivity is already set before the first drag
        // event.
        knob.mouseDown (mouseEvent (knob, start, mods, start));
        EXPECT_EQ (knob.getMouseDragSensitivity(), c.expectedSensitivity);
        // 125 px right: half the full-range distance without Shift.
        knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (125.0f, 0.0f), mods, start, true));
        knob.mouseUp (mouseEvent (knob, start + juce::Point<float> (125.0f, 0.0f), mods, start, true));
        EXPECT_NEAR (knob.getValue(), c.expectedValue, 1e-6) << c.shift;
    }
}

TEST (SharedControls, MagnifiedLinearShiftDragIsRelativeThenClicksJumpAgain)
{
    OrvaneMagnifiedLinearSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setSize (200, 20);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);

    // The press is near the left end, far from the value of 0.5, so a jump to the mouse would show
    // at once.
    const juce::Point<float> press (20.0f, 10.0f);
    slider.mouseDown (mouseEvent (slider, press, LookTest::kShift, press));
    EXPECT_TRUE (slider.isFineDragActive());
    EXPECT_NEAR (slider.getValue(), 0.5, 1e-9); // no jump to the press point
    // The fine drag takes 2500 px for the full range, so 250 px adds 0.1 to 0.5. The end point
    // lies beyond the 200 px slider, which does no harm because the movement is relative.
    slider.mouseDrag (mouseEvent (slider, press + juce::Point<float> (250.0f, 0.0f), LookTest::kShift, press, true));
    EXPECT_NEAR (slider.getValue(), 0.6, 1e-6);
    slider.mouseUp (mouseEvent (slider, press + juce::Point<float> (250.0f, 0.0f), LookTest::kShift, press, true));
    EXPECT_FALSE (slider.isFineDragActive());
    EXPECT_TRUE (slider.getSliderSnapsToMousePosition());

    // A plain click after the fine drag proves that snapping to the mouse is back. One pixel is
    // about 0.005 of the range, so the tolerance of 0.01 allows for rounding to a pixel.
    const juce::Point<float> click (slider.getPositionOfValue (0.25), 10.0f);
    slider.mouseDown (mouseEvent (slider, click, {}, click));
    slider.mouseUp (mouseEvent (slider, click, {}, click));
    EXPECT_NEAR (slider.getValue(), 0.25, 0.01);
}

TEST (SharedControls, KeyboardHookRunsOnlyForAcceptedKeys)
{
    OrvaneMagnifiedRotaryControl knob;
    OrvaneMagnifiedLinearSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);

    // The hook is taken by reference because both controls carry it as a public member of their
    // own class, which the Slider base does not have.
    const auto check = [] (juce::Slider& s, std::function<void()>& hook)
    {
        s.setSize (100, 30);
        s.setRange (0.0, 10.0, 1.0);
        s.setValue (5.0, juce::dontSendNotification);

        int runs = 0;
        hook = [&runs] { ++runs; };
        EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_EQ (s.getValue(), 6.0);
        EXPECT_EQ (runs, 1);
        EXPECT_FALSE (s.keyPressed (juce::KeyPress ('a')));
        EXPECT_EQ (runs, 1);

        // Clearing the hook also drops its reference to the local counter before that goes out of
        // scope.
        hook = nullptr; // without a hook keys still change the value
        EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
        EXPECT_EQ (s.getValue(), 5.0);
    };

    check (knob, knob.onKeyboardValueChange);
    check (slider, slider.onKeyboardValueChange);
}

TEST (SharedControls, RotaryAndToggleConstruction)
{
    const KavrinRotaryControl plain;
    EXPECT_EQ (plain.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (plain.getTextBoxPosition(), juce::Slider::NoTextBox);

    const juce::Colour pink (0xffffe0ff);
    const OrvaneMagnifiedRotaryControl coloured (pink);
    EXPECT_EQ (coloured.findColour (juce::Slider::rotarySliderFillColourId), pink);
    EXPECT_EQ (coloured.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    // The text is given to the button but its name stays empty. The style number travels as a
    // component property, which is where the look-and-feel can read it.
    KavrinToggle toggle ("BYPASS", 1);
    EXPECT_EQ (toggle.getButtonText(), "BYPASS");
    EXPECT_TRUE (toggle.getName().isEmpty());
    EXPECT_EQ ((int) toggle.getProperties()[KavrinLookAndFeelBase::propToggleStyle], 1);
}

TEST (SharedControls, ToggleClickFlipsItsStateAndReleasesThePress)
{
    KavrinToggle toggle ("M2", 1);
    toggle.setBounds (0, 0, 40, 20);
    toggle.setVisible (true);

    // Two clicks on the same toggle: the first turns it on and the second turns it off again.
    for (const auto expected : { true, false })
    {
        static_cast<juce::Component&> (toggle).mouseDown (mouseEvent (toggle, { 10.0f, 10.0f }));
        static_cast<juce::Component&> (toggle).mouseUp (mouseEvent (toggle, { 10.0f, 10.0f }, {}, { 10.0f, 10.0f }));
        EXPECT_EQ (toggle.getToggleState(), expected);
        EXPECT_NE (toggle.getState(), juce::Button::buttonDown);
    }
}

TEST (SharedControls, PressableAccessibilityIsAButtonWithOnePressAction)
{
    juce::Component component;
    component.setTitle ("Undo");
    int presses = 0;
    // The handler takes its title from the component, so the title has to be set before it is
    // asked for.
    KavrinGUI::PressableAccessibility handler (component, [&presses] { ++presses; });

    EXPECT_EQ (handler.getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler.getTitle(), "Undo");
    EXPECT_EQ (handler.getValueInterface(), nullptr);
    EXPECT_EQ (handler.getTextInterface(), nullptr);
    // Offering toggle as well would present the control as having an on and off state. A press
    // runs the callback before invoke returns, so the count can be read straight away.
    EXPECT_FALSE (handler.getActions().contains (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (handler.getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (presses, 1);
}

namespace
{
struct MagnifiedControlKeys : EditorTest::ProcessorFixture
{
};
} // namespace

// A step from the keyboard is an edit of its own, as a drag is: a host sees its
// gesture open and close, and one undo takes back one step. Keys the control does
// not take open nothing; a key pressed during a mouse drag belongs to that drag.
TEST_F (MagnifiedControlKeys, EachArrowStepIsAGestureAndAnUndoStepOfItsOwn)
{
    const juce::String id = "outputTrimDb";
    OrvaneMagnifiedRotaryControl knob;
    OrvaneMagnifiedLinearSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);

    for (auto* control : std::initializer_list<juce::Slider*> { &knob, &slider })
    {
        // Both controls drive the same parameter, so each pass starts by setting it back to 0. The
        // flush comes before undoSteps() is read, so the baseline is taken behind that reset.
        setValue (id, 0.0f);
        processor->flushParameterValuesIntoTree();
        control->setBounds (0, 0, 70, 70);
        // The attachment lives for one pass: it gives the control the parameter's range and is
        // gone before the next control is attached.
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor->apvts, id, *control);
        const auto steps = undoSteps();

        EditorTest::GestureSpy spy (*processor);
        // Two accepted keys of 0.1 each give 0.2, with two gestures and two undo steps. The q key
        // and Shift with an arrow are refused and must add nothing to those counts.
        EXPECT_TRUE (control->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_TRUE (control->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_FALSE (control->keyPressed (juce::KeyPress ('q')));
        EXPECT_FALSE (control->keyPressed (juce::KeyPress (juce::KeyPress::upKey, EditorTest::kShift, 0)));
        EXPECT_NEAR (value (id), 0.2f, 1.0e-4f);
        EXPECT_EQ (spy.begins (id), 2);
        // The total equals the count for this parameter, so no other parameter was touched.
        EXPECT_EQ (spy.totalBegins(), 2);
        EXPECT_TRUE (spy.allClosed());
        EXPECT_EQ (undoSteps(), steps + 2);

        // One undo takes back the second key alone, from 0.2 to 0.1.
        ProcessorProbe (*processor).undoManager.undo();
        EXPECT_NEAR (value (id), 0.1f, 1.0e-4f);

        spy.clear();
        EditorTest::Mouse mouse (*control);
        // The mouse button is held while the key arrives, so the press has already opened the
        // gesture. The key must join it, leaving a single begin that the release closes.
        mouse.press ({ 35.0f, 35.0f });
        EXPECT_TRUE (control->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        mouse.release ({ 35.0f, 35.0f });
        EXPECT_EQ (spy.begins (id), 1);
        EXPECT_TRUE (spy.allClosed());
    }
}
