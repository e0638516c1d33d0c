/*
 * Drives the drift and sidechain panels from both sides and checks that controls and parameters
 * stay in step. The fixture builds both panels on one processor's parameter state and places them
 * in a shared host. Some tests set parameters and then read text, opacity or pixels; others send
 * mouse, key or slider input and read parameters, gestures and undo steps. Timing matters: a
 * parameter change reaches the controls through the message queue, so tests pump messages first,
 * while the dimming of a switched-off module is applied by a panel tick.
 */
#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "ui/graph/DriftModuleComponent.h"
#include "ui/graph/SidechainModuleComponent.h"
#include "ui/look/OrvanePalette.h"

using namespace EditorTest;
namespace ID = OrvaneParamIDs;

namespace
{
using R = juce::Rectangle<int>;

// The framework keeps opacity as a transparency byte: 0.45 is stored as 140.
constexpr float kDimmed = (255.0f - 140.0f) / 255.0f;

// Gives each test a fresh processor with both panels laid out at the sizes that the pixel
// positions in the layout test rely on.
struct ModulePanels : ProcessorFixture
{
    std::unique_ptr<DriftModuleComponent> drift;
    std::unique_ptr<SidechainModuleComponent> sidechain;
    PanelHost host;

    void SetUp() override
    {
        // The base set-up has to come first, because the panels are built on the parameter state
        // of the processor.
        ProcessorFixture::SetUp();
        drift = std::make_unique<DriftModuleComponent> (processor->apvts);
        sidechain = std::make_unique<SidechainModuleComponent> (processor->apvts);
        host.host (*sidechain, { 0, 0, 506, 90 });
        host.host (*drift, { 0, 100, 576, 90 });
    }

    void TearDown() override
    {
        // The panels are destroyed before the base tear-down, while the parameter state they were
        // built on still exists.
        drift.reset();
        sidechain.reset();
        ProcessorFixture::TearDown();
    }

    static juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    // Parameter identifiers count stages from 1, while setSelectedStage and getSelectedStage count
    // from 0. Selecting index 2 therefore binds depthId (3).
    static juce::String depthId (int stage) { return ID::stagePrefixed ("stageSidechainDepthPercent", stage); }
    static juce::String targetId (int stage) { return ID::stagePrefixed ("stageSidechainTarget", stage); }
};
} // namespace

TEST_F (ModulePanels, ReadoutsFollowTheParametersFromOutsideThePanel)
{
    struct Case
    {
        // Owns its text, because depthId returns a temporary string.
        const juce::String id;
        float value;
        juce::Label& readout;
        const char* text;
    };
    // The rows mark the edges of the formatting. Depth shows whole percents with a plus sign when
    // positive, but anything that rounds to zero shows no sign at all, and -25.5 rounds away from
    // zero to -26. Times have two decimals below 10 ms and one from 10 ms on.
    const Case cases[] = {
        { ID::driftAmount, 20.0f, drift->amount.readout, "20.0%" },
        { ID::driftRateHz, 0.55f, drift->rate.readout, "0.55 Hz" },
        { ID::driftMix, 37.5f, drift->mix.readout, "37.5%" },
        { depthId (1), 25.0f, sidechain->depthReadout, "+25%" },
        { depthId (1), 0.4f, sidechain->depthReadout, "0%" },
        { depthId (1), -0.4f, sidechain->depthReadout, "0%" },
        { depthId (1), -25.5f, sidechain->depthReadout, "-26%" },
        { ID::sidechainAttackMs, 9.5f, sidechain->attack.readout, "9.50 ms" },
        { ID::sidechainAttackMs, 10.0f, sidechain->attack.readout, "10.0 ms" },
        { ID::sidechainThresholdDb, -24.0f, sidechain->threshold.readout, "-24.0 dB" },
        { ID::sidechainLevelDb, 3.0f, sidechain->level.readout, "3.0 dB" },
    };
    for (const auto& c : cases)
    {
        setValue (c.id, c.value);
        // The attachment passes an outside change on asynchronously.
        pumpMessages (20);
        EXPECT_EQ (c.readout.getText(), c.text) << c.id << " = " << c.value;
    }
}

TEST_F (ModulePanels, SwitchedOffEverythingButTheToggleDimsWithinOneTickAndStillWorks)
{
    // Both modules start off: dimmed from construction.
    EXPECT_FLOAT_EQ (drift->amount.knob.getAlpha(), kDimmed);
    EXPECT_FLOAT_EQ (sidechain->depthSlider.getAlpha(), kDimmed);

    // Collects the opacity of each direct child except the toggle, so a control added later is
    // checked for dimming without being listed here.
    const auto alphaOf = [] (juce::Component& panel, juce::Component& toggle)
    {
        std::vector<float> others;
        for (auto* child : panel.getChildren())
            if (child != &toggle)
                others.push_back (child->getAlpha());
        return std::pair { toggle.getAlpha(), others };
    };

    // On comes first, so both directions of the switch are seen, and the loop ends switched off,
    // as the check after it requires.
    for (const bool on : { true, false })
    {
        setValue (ID::driftEnabled, on ? 1.0f : 0.0f);
        setValue (ID::sidechainEnabled, on ? 1.0f : 0.0f);
        // Setting the parameter does not update the opacity by itself as far as this test relies
        // on it; a single tick has to be enough.
        tick (*drift);
        tick (*sidechain);
        const std::pair<juce::Component*, juce::Component*> panels[] = {
            { drift.get(), &drift->enableToggle }, { sidechain.get(), &sidechain->enableToggle }
        };
        for (const auto& [panel, toggle] : panels)
        {
            const auto [toggleAlpha, others] = alphaOf (*panel, *toggle);
            EXPECT_FLOAT_EQ (toggleAlpha, 1.0f);
            // Drift has five columns of title, knob and readout plus the mode switch: 5 x 3 + 1 =
            // 16. Sidechain has four such columns plus the source switch and six routing controls:
            // 4 x 3 + 7 = 19. Adding or removing a child means changing these numbers.
            EXPECT_EQ (others.size(), panel == drift.get() ? 16u : 19u);
            for (auto alpha : others)
                EXPECT_FLOAT_EQ (alpha, on ? 1.0f : kDimmed) << (on ? "on" : "off");
        }
    }

    // Dimmed controls still move their parameters.
    ASSERT_FLOAT_EQ (drift->mix.knob.getAlpha(), kDimmed);
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read without pumping messages.
    drift->mix.knob.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (ID::driftMix), 50.0f);
}

TEST_F (ModulePanels, DoubleClickAndAltClickResetTheKnobsAsOneGestureButNotTheDepth)
{
    struct Case
    {
        OrvaneMagnifiedRotaryControl& knob;
        const juce::String id;
        float moved, reset;
    };
    const Case cases[] = {
        { drift->amount.knob, ID::driftAmount, 70.0f, 20.0f },
        { drift->rate.knob, ID::driftRateHz, 2.0f, 0.55f },
        { drift->flutter.knob, ID::driftFlutter, 60.0f, 15.0f },
        { drift->stereo.knob, ID::driftStereo, 40.0f, 0.0f },
        { drift->mix.knob, ID::driftMix, 10.0f, 100.0f },
        { sidechain->level.knob, ID::sidechainLevelDb, 6.0f, 0.0f },
        { sidechain->threshold.knob, ID::sidechainThresholdDb, -6.0f, -24.0f },
        { sidechain->attack.knob, ID::sidechainAttackMs, 100.0f, 10.0f },
        { sidechain->release.knob, ID::sidechainReleaseMs, 500.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        for (const bool altClick : { false, true })
        {
            // Moved away from the reset value first, so that the reset has something to change in
            // both passes.
            setValue (c.id, c.moved);
            // The move has to be in the tree before the undo steps are counted, or it could be
            // counted together with the reset.
            processor->flushParameterValuesIntoTree();
            const auto stepsBefore = undoSteps();
            // Created after the set-up change, so it records the gestures of the click and not
            // those of the preparation.
            GestureSpy spy (*processor);
            Mouse mouse (c.knob);
            if (altClick)
                mouse.click (centreOf (c.knob), kAlt);
            else
                mouse.doubleClick (centreOf (c.knob));
            EXPECT_NEAR (value (c.id), c.reset, 1.0e-3f) << c.id << (altClick ? " alt-click" : " double click");
            EXPECT_TRUE (spy.allClosed());
            // A double click presses the mouse twice, yet the whole reset must be undone in one
            // step.
            EXPECT_EQ (undoSteps(), stepsBefore + 1) << c.id;
        }
    }

    setValue (depthId (1), -60.0f);
    pumpMessages (10);
    GestureSpy spy (*processor);
    Mouse depth (sidechain->depthSlider);
    depth.doubleClick (centreOf (sidechain->depthSlider));
    depth.click (centreOf (sidechain->depthSlider), kAlt);
    // With the double-click return enabled, a juce::Slider would jump to its return value by
    // itself, so the setting is checked directly.
    EXPECT_FALSE (sidechain->depthSlider.isDoubleClickReturnEnabled());
    EXPECT_TRUE (spy.allClosed());
}

TEST_F (ModulePanels, RoutingFollowsTheSelectedStageAndLeavesTheOthers)
{
    // The escaped bytes are the UTF-8 form of the middle dot. They go through fromUTF8 because the
    // plain juce::String constructor expects ASCII.
    EXPECT_EQ (sidechain->routingTitle.getText(), juce::String::fromUTF8 ("STAGE 1 \xc2\xb7 ROUTING"));
    EXPECT_EQ (sidechain->getSelectedStage(), 0);
    // The order is part of the contract, since the item index is what the target parameter stores:
    // choosing index 4, Gain, must give the value 4 below.
    const juce::StringArray targets { "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain" };
    ASSERT_EQ (sidechain->targetCombo.getNumItems(), targets.size());
    for (int i = 0; i < targets.size(); ++i)
        EXPECT_EQ (sidechain->targetCombo.getItemText (i), targets[i]);

    sidechain->setSelectedStage (2);
    EXPECT_EQ (sidechain->routingTitle.getText(), juce::String::fromUTF8 ("STAGE 3 \xc2\xb7 ROUTING"));
    // Read before the edits, to show that they reach stage 3 and leave the stage that was bound
    // before untouched.
    const auto stage1Depth = value (depthId (1));
    sidechain->depthSlider.setValue (-40.0, juce::sendNotificationSync);
    sidechain->targetCombo.setSelectedItemIndex (4, juce::sendNotificationSync);
    pumpMessages (10);
    EXPECT_FLOAT_EQ (value (depthId (3)), -40.0f);
    EXPECT_FLOAT_EQ (value (targetId (3)), 4.0f);
    EXPECT_FLOAT_EQ (value (depthId (1)), stage1Depth);
    EXPECT_FLOAT_EQ (value (targetId (1)), 0.0f);

    // Out of range and the bound stage change nothing.
    for (const int index : { -1, 8, 2 })
    {
        sidechain->setSelectedStage (index);
        EXPECT_EQ (sidechain->getSelectedStage(), 2) << index;
        EXPECT_EQ (sidechain->routingTitle.getText(), juce::String::fromUTF8 ("STAGE 3 \xc2\xb7 ROUTING"));
    }
    // The depth slider keeps no double-click value after a rebind either.
    EXPECT_FALSE (sidechain->depthSlider.isDoubleClickReturnEnabled());
}

// Binding the slider to another stage in the middle of a drag would split one gesture over two
// parameters. The selection is therefore held back until the mouse is released.
TEST_F (ModulePanels, ASelectionDuringADepthDragWaitsForTheRelease)
{
    GestureSpy spy (*processor);
    const auto stage4Before = value (depthId (4));
    auto& slider = sidechain->depthSlider;
    Mouse mouse (slider);
    const auto y = slider.getHeight() * 0.5f;
    mouse.press ({ 40.0f, y });
    mouse.dragTo ({ 60.0f, y });

    // Index 3 is stage 4, which is why the checks below look at depthId (4).
    sidechain->setSelectedStage (3);
    EXPECT_EQ (sidechain->getSelectedStage(), 0) << "rebound mid-drag";
    mouse.dragTo ({ 75.0f, y });
    mouse.release ({ 75.0f, y });

    EXPECT_TRUE (spy.allClosed());
    // The entire drag counts as one gesture on stage 1, including the part after the selection,
    // and stage 4 sees none.
    EXPECT_EQ (spy.begins (depthId (1)), 1);
    EXPECT_EQ (spy.begins (depthId (4)), 0);
    EXPECT_GT (value (depthId (1)), 25.0f);
    EXPECT_FLOAT_EQ (value (depthId (4)), stage4Before);
    // The held selection is bound once the drag is over.
    EXPECT_EQ (sidechain->getSelectedStage(), 3);
    EXPECT_EQ (sidechain->routingTitle.getText(), juce::String::fromUTF8 ("STAGE 4 \xc2\xb7 ROUTING"));
}

TEST_F (ModulePanels, LayoutAtTheEditorsSizes)
{
    EXPECT_EQ (drift->enableToggle.getBounds(), R (10, 34, 64, 22));
    // The columns are 72 pixels apart: 62 for the column and 10 for the gap. Each 44-pixel knob is
    // centred in its column, which puts it (62 - 44) / 2 = 9 pixels in.
    const int driftColumns[] = { 90, 162, 234, 306, 378 };
    int i = 0;
    for (auto* c : { &drift->amount, &drift->rate, &drift->flutter, &drift->stereo, &drift->mix })
    {
        const auto x = driftColumns[i++];
        EXPECT_EQ (c->title.getBounds(), R (x, 8, 62, 12));
        EXPECT_EQ (c->knob.getBounds(), R (x + 9, 23, 44, 44));
        EXPECT_EQ (c->readout.getBounds(), R (x, 70, 62, 11));
    }
    EXPECT_EQ (drift->modeControl.getBounds(), R (456, 36, 100, 18));

    EXPECT_EQ (sidechain->enableToggle.getBounds(), R (12, 6, 70, 22));
    EXPECT_EQ (sidechain->sourceControl.getBounds(), R (89, 8, 104, 18));
    EXPECT_EQ (sidechain->routingTitle.getBounds(), R (10, 38, 186, 10));
    EXPECT_EQ (sidechain->targetCaption.getBounds(), R (10, 38, 90, 10));
    EXPECT_EQ (sidechain->depthCaption.getBounds(), R (116, 38, 80, 10));
    EXPECT_EQ (sidechain->targetCombo.getBounds(), R (10, 49, 90, 16));
    EXPECT_EQ (sidechain->depthSlider.getBounds(), R (116, 49, 80, 16));
    EXPECT_EQ (sidechain->depthReadout.getBounds(), R (116, 68, 80, 11));
    const int sidechainColumns[] = { 216, 288, 360, 432 };
    i = 0;
    for (auto* c : { &sidechain->level, &sidechain->threshold, &sidechain->attack, &sidechain->release })
    {
        const auto x = sidechainColumns[i++];
        EXPECT_EQ (c->title.getBounds(), R (x, 6, 62, 12));
        EXPECT_EQ (c->knob.getBounds(), R (x + 9, 21, 44, 44));
        EXPECT_EQ (c->readout.getBounds(), R (x, 68, 62, 11));
    }

    // Narrower: the columns give up width from the right, the fixed sizes stay centred.
    drift->setSize (500, 90);
    EXPECT_EQ (drift->modeControl.getWidth(), 100);
    // This column ends at 378 + 62 = 440, inside the 490 pixels left by a 10-pixel margin, so it
    // keeps its full width.
    EXPECT_EQ (drift->mix.title.getBounds(), R (378, 8, 62, 12));
    // The switch column keeps 34 of its 100 pixels; the switch stays centred on it.
    EXPECT_EQ (drift->modeControl.getX(), 456 + (34 - 100) / 2);
    drift->setSize (300, 90);
    EXPECT_EQ (drift->stereo.title.getWidth(), 0);
    // 56 pixels: the column starts at 234 and is cut at 300 - 10 = 290. The stereo column would
    // start at 306, past that edge, so nothing is left of it.
    EXPECT_EQ (drift->flutter.title.getWidth(), 280 - 64 - 16 - 2 * 72);
    EXPECT_EQ (drift->enableToggle.getBounds(), R (10, 34, 64, 22));
}

TEST_F (ModulePanels, ScreenshotsOnAndOff)
{
    for (const bool on : { false, true })
    {
        setValue (ID::driftEnabled, on ? 1.0f : 0.0f);
        setValue (ID::sidechainEnabled, on ? 1.0f : 0.0f);
        // Messages go first so that the attachments pass on the new values; the ticks then bring
        // the dimming up to date before the picture is taken.
        pumpMessages (20);
        tick (*drift);
        tick (*sidechain);
        // Receives the rendered picture for the pixel check below. The expected colour is the same
        // for on and off, so dimming must not touch the panel's own fill.
        juce::Image image;
        writeScreenshot (host, on ? "module-panels-on" : "module-panels-off", &image);
        // The panel's fill over the window background, inside its rounded border.
        EXPECT_TRUE (coloursNear (image.getPixelAt (3, 45), OrvanePalette::background.overlaidWith (
                                                                OrvanePalette::panel.withAlpha ((juce::uint8) 0xb2))));
    }
}

TEST_F (ModulePanels, AKeyChangeShowsTheValueBubbleAndLetsItHideHalfASecondLater)
{
    setValue (ID::driftEnabled, 1.0f);
    setValue (ID::sidechainEnabled, 1.0f);
    // The casts give both controls the common type that the initialiser list needs.
    for (auto* knob :
         { static_cast<juce::Slider*> (&drift->amount.knob), static_cast<juce::Slider*> (&sidechain->depthSlider) })
    {
        // Hidden again before each key press, so a bubble left over from the previous control
        // cannot satisfy the check.
        host.magnifier.setVisible (false);
        const auto before = knob->getValue();
        ASSERT_TRUE (pressKey (*knob, juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_NE (knob->getValue(), before);
        EXPECT_TRUE (host.magnifier.isVisible());
        EXPECT_EQ (host.magnifier.getTarget(), knob);
        EXPECT_TRUE (host.magnifier.isTimerRunning());
        // Checks that the hide timer is running with the right interval, so the test need not wait
        // half a second.
        EXPECT_EQ (host.magnifier.getTimerInterval(), 500);
    }
    // The depth slider was the last control changed, so the bubble must show the same text as its
    // readout.
    EXPECT_EQ (host.magnifier.getText(), sidechain->depthReadout.getText());
}
