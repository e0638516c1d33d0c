/*
 * Checks the strip of eight stage cards: selection, tooltips, layout, colours, and how parameter
 * changes reach the cards. The fixture hosts a strip over a real processor and records every index
 * passed to onStageSelected, so a test can tell a repeated selection from none. Most display tests
 * set parameters, run one tick and read the card; a filter type change, by contrast, selects its
 * stage without a tick. Tests that depend on which component a press lands on use a real window,
 * and skip when there is no display.
 */
#include "support/EditorTestSupport.h"
#include "ui/look/LookTestSupport.h"

#include "presets/FactoryPresetRegistry.h"
#include "presets/OrvanePresets.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"
#include "ui/stages/StageStripComponent.h"

using namespace EditorTest;

namespace
{
// Takes an index from zero and writes the number from one: index 3 with "_enabled" gives
// "stage4_enabled". The sidechain ids have their number at the end and are written out where they
// are used.
juce::String stageId (int stageIndex, const char* suffix) { return "stage" + juce::String (stageIndex + 1) + suffix; }

struct StageStrip : ProcessorFixture
{
    PanelHost host;
    std::unique_ptr<StageStripComponent> strip;
    // Every callback is kept in order, repeats included.
    std::vector<int> selections;

    inline static const juce::Rectangle<int> kDefaultBounds { 8, 8, 1264, 46 };

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        strip = std::make_unique<StageStripComponent> (processor->apvts);
        host.host (*strip, kDefaultBounds);
        // Connected after construction, so this list cannot show a selection made inside the
        // constructor.
        strip->onStageSelected = [this] (int index) { selections.push_back (index); };
    }

    void TearDown() override
    {
        strip.reset();
        ProcessorFixture::TearDown();
    }

    StageCardComponent& card (int index) { return strip->getCard (index); }

    // The centre of a card's child in the host's coordinates.
    juce::Point<float> centreOf (juce::Component& c)
    {
        // Converts from the child's own coordinates through its parents, which gives the positions
        // WindowMouse needs when the host is the window.
        return host.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }
};

// Presses and releases delivered through the window as the system's events
// are, so that hit testing, the covering gate and mouse listeners all take part.
class WindowMouse
{
public:
    // The window must already be on the desktop, since it has no peer to refer to before that.
    explicit WindowMouse (juce::Component& window)
        : peer (*window.getPeer())
    {
    }

    void press (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> p) { send (p, 0); }
    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }

private:
    // Positions are relative to the window. The button flags describe what is held down, so the
    // left flag is a press and zero is the release.
    void send (juce::Point<float> p, int buttons)
    {
        // Far apart in time, so that no two clicks make a double click.
        time += 2000;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys (buttons),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
    }

    // Belongs to the window, which must stay on the desktop while this object is used.
    juce::ComponentPeer& peer;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The same strip in a desktop window, for tests that need presses to find their target as they do
// in use.
struct StageStripInAWindow : StageStrip
{
    void SetUp() override
    {
        // Asked before anything is built. After a skip GoogleTest still calls TearDown(), which
        // sees the null strip and returns, because there is no processor to tear down.
        if (! prepareDisplayAsAHostWould())
            GTEST_SKIP() << "no display";
        StageStrip::SetUp();
        // This gives the host the peer that WindowMouse sends its events through.
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
    }

    void TearDown() override
    {
        if (strip == nullptr)
            return;
        // A press on a type box can leave its menu open. Menus are dismissed and the messages this
        // causes are run while the strip still exists, so that no late callback meets a destroyed
        // component.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (20);
        StageStrip::TearDown();
    }
};
} // namespace

TEST_F (StageStrip, FirstStageIsSelectedAfterConstructionAndOnlyOthersAreGated)
{
    EXPECT_EQ (strip->getSelectedIndex(), 0);
    for (int i = 0; i < StageStripComponent::kNumStages; ++i)
    {
        auto& gate = card (i).getSelectionGate();
        EXPECT_EQ (card (i).isSelected(), i == 0) << i;
        EXPECT_EQ (gate.isVisible(), i != 0) << i;
        // The gate has to cover the whole card, or a press near the edge would reach a control on
        // a card that is not selected.
        EXPECT_EQ (gate.getBounds(), card (i).getLocalBounds());
        // Nothing is selected by building the strip, and the tooltips are already there.
        EXPECT_TRUE (card (i).getTooltip().startsWith ("Stage " + juce::String (i + 1) + " -- ")) << i;
    }
    EXPECT_TRUE (selections.empty());
}

TEST_F (StageStrip, SelectStageIsTheOneRoadAndIgnoresIndicesOutside)
{
    // Choosing the selected stage again still reports it, so 5 appears twice. The indices -1 and
    // 8, just outside 0 to 7, neither report nor move the selection.
    strip->selectStage (5);
    strip->selectStage (5);
    strip->selectStage (-1);
    strip->selectStage (8);
    strip->selectStage (2);
    EXPECT_EQ (selections, (std::vector<int> { 5, 5, 2 }));
    EXPECT_EQ (strip->getSelectedIndex(), 2);
    for (int i = 0; i < StageStripComponent::kNumStages; ++i)
    {
        EXPECT_EQ (card (i).isSelected(), i == 2) << i;
        EXPECT_EQ (card (i).getSelectionGate().isVisible(), i != 2) << i;
    }
}

TEST_F (StageStripInAWindow, PressOnAnUnselectedCardSelectsItAndASecondPressReachesTheControl)
{
    const auto enabledId = stageId (3, "_enabled");
    // Read first and compared later, so the test does not depend on the default state.
    const auto wasEnabled = value (enabledId) >= 0.5f;
    WindowMouse mouse (host);

    // The first click lands on the gate above the toggle: it selects card 3 and the parameter
    // keeps its value. Selecting hides that gate, so the same click again reaches the toggle.
    mouse.click (centreOf (card (3).getEnableToggle()));
    EXPECT_EQ (selections, std::vector<int> { 3 });
    EXPECT_EQ (value (enabledId) >= 0.5f, wasEnabled) << "the gate took the first press";

    mouse.click (centreOf (card (3).getEnableToggle()));
    EXPECT_EQ (value (enabledId) >= 0.5f, ! wasEnabled);
    EXPECT_EQ (selections, (std::vector<int> { 3, 3 }));

    // The selected card's own controls select it again; its free area and its
    // number too; its mix bar does not.
    const auto scId = "stageSidechainEnabled4";
    const auto scBefore = value (scId);
    mouse.click (centreOf (card (3).getSidechainToggle()));
    EXPECT_NE (value (scId), scBefore);
    mouse.click (centreOf (card (3).getNumberLabel()));
    mouse.press (centreOf (card (3).getTypeCombo()));
    mouse.release (centreOf (card (3).getTypeCombo()));
    // Five entries so far: the gated click, the enable toggle, the sidechain toggle, the number
    // and the type box.
    EXPECT_EQ (selections, (std::vector<int> { 3, 3, 3, 3, 3 }));
    mouse.click (centreOf (card (3).getMixScrub()));
    // The count is unchanged, so a press on the selected card's mix bar reported nothing.
    EXPECT_EQ (selections.size(), 5u);

    // Another card's mix bar is gated as well: the press only selects.
    const auto mixBefore = value (stageId (6, "_mixPercent"));
    mouse.click (centreOf (card (6).getMixScrub()));
    EXPECT_EQ (selections.back(), 6);
    EXPECT_FALSE (card (6).getMixScrub().isPressed());
    EXPECT_EQ (value (stageId (6, "_mixPercent")), mixBefore);
}

TEST_F (StageStrip, FilterTypeChangeSelectsItsStageUnlessAWholeStateIsApplied)
{
    // A single edit from elsewhere (the graph, undo) selects the stage.
    setValue (stageId (4, "_filterMode"), 7.0f);
    // No tick was run: the selection follows the change itself.
    EXPECT_EQ (selections, std::vector<int> { 4 });

    {
        // While this object lives, parameter changes count as part of a whole state being applied.
        // The new type is still set, but stage 6 is not selected.
        ScopedBulkStateApplication bulk;
        setValue (stageId (6, "_filterMode"), 2.0f);
    }
    EXPECT_EQ (selections, std::vector<int> { 4 });

    // A preset that changes several types selects none.
    const auto typesNow = [this]
    {
        // Rounded to whole indices, so tiny differences in the stored value do not count as a
        // change of type.
        std::vector<int> types;
        for (int i = 0; i < StageStripComponent::kNumStages; ++i)
            types.push_back (juce::roundToInt (value (stageId (i, "_filterMode"))));
        return types;
    };
    const auto before = typesNow();
    // Loads presets until one leaves at least two types different from those before the loop. A
    // preset that changes fewer would show little, since the point is that several changes at once
    // select nothing.
    for (const auto& key : FactoryPresetRegistry::getAllKeys())
    {
        processor->getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory,
                                                  key, FactoryPresetRegistry::getDisplayNameForKey (key));
        const auto after = typesNow();
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
            changed += after[i] != before[i] ? 1 : 0;
        if (changed >= 2)
            break;
    }
    EXPECT_NE (typesNow(), before) << "no factory preset changes the types";
    EXPECT_EQ (selections, std::vector<int> { 4 });
}

TEST_F (StageStrip, TooltipNamesTheTypeAndTheFormattedFrequencyAfterOneTick)
{
    struct Case
    {
        float focus, offset, spread, type;
        const char* expected;
    };
    // The frequency is the focus times 2 to the power of offset times spread. With 1000, 1 and
    // 0.25 that is 1000 x 1.189, shown as 1.19 kHz; with 20, -10 and 4 it is 20 / 2^40, shown as 0
    // Hz. The unit is chosen before rounding, so 999.6 reads 1000 Hz and not 1.00 kHz.
    const Case cases[] = {
        { 20000.0f, 0.0f, 1.0f, 0.0f, "Stage 3 -- Low Pass @ 20.00 kHz" },
        { 999.6f, 0.0f, 1.0f, 2.0f, "Stage 3 -- High Pass @ 1000 Hz" },
        { 999.4f, 0.0f, 1.0f, 2.0f, "Stage 3 -- High Pass @ 999 Hz" },
        { 1250.0f, 0.0f, 1.0f, 9.0f, "Stage 3 -- All Pass @ 1.25 kHz" },
        // 1000 comes back from the parameter a few millionths short and is still 1.00 kHz.
        { 1000.0f, 0.0f, 1.0f, 9.0f, "Stage 3 -- All Pass @ 1.00 kHz" },
        { 1000.0f, OrvaneChain::kDefaultOctaveOffset, 1.0f, 6.0f, "Stage 3 -- Peak @ 800 Hz" },
        { 1000.0f, 1.0f, 0.25f, 8.0f, "Stage 3 -- Formant @ 1.19 kHz" },
        { 20.0f, -10.0f, 4.0f, 7.0f, "Stage 3 -- Comb @ 0 Hz" },
    };
    for (const auto& c : cases)
    {
        setValue ("focusHz", c.focus);
        setValue ("spread", c.spread);
        setValue (stageId (2, "_octaveOffset"), c.offset);
        setValue (stageId (2, "_filterMode"), c.type);
        // The tooltip is rebuilt by the tick, after all four values are in place.
        tick (*strip);
        EXPECT_EQ (card (2).getTooltip(), c.expected);
    }
}

TEST (StageCardText, FrequencyAndTypeFallBackInsteadOfShowingNonsense)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float focus, offset, spread;
        const char* text;
    };
    // Each bad input has its own fallback. A focus that is zero, negative or not finite gives 1
    // kHz, a NaN offset gives the default offset's 800 Hz, and a spread that is NaN, zero or
    // negative counts as 1. A spread of 0 shows this well: taken as it is, it would give 1.00 kHz
    // and not 2.00. 3.0e38 times 2^40 overflows a float and ends at 1.00 kHz too.
    for (const auto& c : { Case { 0.0f, 0.0f, 1.0f, "1.00 kHz" }, Case { nan, 0.0f, 1.0f, "1.00 kHz" },
                           Case { -50.0f, 0.0f, 1.0f, "1.00 kHz" }, Case { 1000.0f, nan, 1.0f, "800 Hz" },
                           Case { 1000.0f, 1.0f, nan, "2.00 kHz" }, Case { 1000.0f, 1.0f, -2.0f, "2.00 kHz" },
                           Case { 1000.0f, 1.0f, 0.0f, "2.00 kHz" }, Case { 3.0e38f, 10.0f, 4.0f, "1.00 kHz" },
                           Case { inf, 0.0f, 1.0f, "1.00 kHz" } })
    {
        SCOPED_TRACE (juce::String (c.focus) + " " + juce::String (c.offset) + " " + juce::String (c.spread));
        EXPECT_EQ (
            StageCardComponent::formatFrequency (StageCardComponent::displayFrequency (c.focus, c.offset, c.spread)),
            c.text);
    }
    EXPECT_EQ (StageCardComponent::formatFrequency (-5.0f), "1.00 kHz");

    struct TypeCase
    {
        float raw;
        int index;
    };
    // Rounds to the nearest index and then holds it within 0 to 9: 4.5 gives 5, while 9.6 rounds
    // to 10 and comes back to 9. Infinite values go to the nearer end and NaN to 0, so the result
    // can always index the names.
    for (const auto& c : { TypeCase { 9.6f, 9 }, TypeCase { -0.4f, 0 }, TypeCase { 4.5f, 5 }, TypeCase { 3.49f, 3 },
                           TypeCase { 1.0e9f, 9 }, TypeCase { -inf, 0 }, TypeCase { nan, 0 } })
        EXPECT_EQ (StageCardComponent::typeIndex (c.raw), c.index) << c.raw;
    EXPECT_EQ (StageCardComponent::typeNames()[9], "All Pass");
}

TEST_F (StageStrip, CardsTakeTheirWidthsWithTheRestToTheLastCard)
{
    struct Case
    {
        int stripWidth;
        std::vector<int> widths;
    };
    // Cards start 3 px in, stand 2 px apart and are at least 128 px wide while there is room. At
    // 1000 px the first seven and their gaps take 910 of the 994 px inside the margins, which
    // leaves 84 for the last. At 600 px four take 520 of 594, the fifth gets 74 and the rest get
    // no width. At 1200 and 1264 px all eight are equal and a few spare pixels stay empty on the
    // right.
    for (const auto& c : { Case { 1000, { 128, 128, 128, 128, 128, 128, 128, 84 } },
                           Case { 1200, { 147, 147, 147, 147, 147, 147, 147, 147 } },
                           Case { 1264, { 155, 155, 155, 155, 155, 155, 155, 155 } },
                           Case { 600, { 128, 128, 128, 128, 74, 0, 0, 0 } } })
    {
        strip->setBounds (0, 0, c.stripWidth, 46);
        std::vector<int> widths;
        for (int i = 0; i < StageStripComponent::kNumStages; ++i)
            widths.push_back (card (i).getWidth());
        EXPECT_EQ (widths, c.widths) << c.stripWidth;
        // The height is the strip's 46 less 2 px above and below.
        EXPECT_EQ (card (0).getBounds(), juce::Rectangle<int> (3, 2, c.widths[0], 42));
        EXPECT_EQ (card (1).getX(), 3 + c.widths[0] + 2);
    }
}

TEST_F (StageStrip, CardLaysOutItsControlsInTheTopRowAndTheMixBarBelow)
{
    // This width brings the cards down to their 128 px minimum, where the controls have the least
    // room.
    strip->setBounds (0, 0, 1000, 46); // 128 x 42 cards
    auto& c = card (1);
    ASSERT_EQ (c.getLocalBounds(), juce::Rectangle<int> (0, 0, 128, 42));
    EXPECT_EQ (c.getMixScrub().getBounds(), juce::Rectangle<int> (4, 28, 120, 10));
    EXPECT_EQ (c.getEnableToggle().getBounds(), juce::Rectangle<int> (102, 3, 24, 24));
    EXPECT_EQ (c.getSidechainToggle().getBounds(), juce::Rectangle<int> (74, 4, 24, 24));
    EXPECT_EQ (c.getNumberLabel().getBounds(), juce::Rectangle<int> (4, 4, 18, 23));
    // The type box takes what is left between its neighbours: the number ends at 22 and the
    // sidechain toggle starts at 74, so 2 px on each side leave 48.
    EXPECT_EQ (c.getTypeCombo().getBounds(), juce::Rectangle<int> (24, 4, 48, 23));
}

TEST_F (StageStrip, AutomationReachesTheCardsWithinOneTick)
{
    setValue (stageId (5, "_mixPercent"), 25.0f);
    setValue (stageId (5, "_enabled"), 0.0f);
    setValue (stageId (5, "_filterMode"), 3.0f);
    tick (*strip);
    auto& c = card (5);
    EXPECT_FLOAT_EQ (c.getMixScrub().getDisplayValue(), 25.0f);
    EXPECT_TRUE (c.getMixScrub().isDimmed());
    EXPECT_FALSE (c.getEnableToggle().getToggleState());
    // Combo box ids start at 1, because JUCE uses 0 for no selection, so type 3 has id 4.
    EXPECT_EQ (c.getTypeCombo().getSelectedId(), 4);
    EXPECT_TRUE (c.getTooltip().contains ("Notch"));
}

TEST_F (StageStrip, DisabledStageLooksMutedAndUntintedUnlessSelected)
{
    const auto tintAt = [this] (int index)
    {
        const auto image = snapshot (host);
        const auto origin = host.getLocalPoint (&card (index), juce::Point<int> {});
        // The bar ends 38 px down a 42 px card, so row 40 shows the card's own fill with no
        // control over it.
        return image.getPixelAt (origin.x + 30, origin.y + 40); // below the mix bar, inside the card
    };
    const auto stripFill = KavrinGUIPalette::panel;

    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        setValue (stageId (4, "_enabled"), enabled ? 1.0f : 0.0f);
        tick (*strip);
        auto& c = card (4);
        // JUCE keeps a component's alpha in eight bits, so 0.55 comes back as 140 / 255, about
        // 0.549; the tolerance allows for that.
        EXPECT_NEAR (c.getTypeCombo().getAlpha(), enabled ? 1.0f : 0.55f, 0.005f);
        EXPECT_EQ (c.getNumberLabel().findColour (juce::Label::textColourId),
                   enabled ? OrvanePalette::textPrimary : OrvanePalette::textMuted);
        EXPECT_EQ (c.getMixScrub().isDimmed(), ! enabled);
        // Only an enabled card has this faint tint when it is not selected; a disabled one shows
        // the bare strip fill.
        const auto tint = LookTest::over (stripFill, OrvanePalette::accent.withAlpha ((juce::uint8) 0x0d));
        EXPECT_TRUE (coloursNear (tintAt (4), enabled ? tint : stripFill));

        // A selected card has the stronger tint whether it is enabled or not.
        strip->selectStage (4);
        EXPECT_TRUE (
            coloursNear (tintAt (4), LookTest::over (stripFill, OrvanePalette::accent.withAlpha ((juce::uint8) 0x1a))));
        // Moves the selection away so that the next round again starts with card 4 unselected.
        strip->selectStage (0);
    }
}

TEST_F (StageStrip, ScreenshotAtTheDefaultSize)
{
    // Sets up a mix of states for the picture: stages enabled and disabled, a shortened mix bar
    // and an active sidechain.
    setValue (stageId (1, "_enabled"), 1.0f);
    setValue (stageId (2, "_enabled"), 1.0f);
    setValue (stageId (2, "_mixPercent"), 40.0f);
    setValue ("stageSidechainEnabled2", 1.0f);
    setValue (stageId (5, "_enabled"), 0.0f);
    tick (*strip);

    // Receives the same picture that is written out, so the checks below read what the screenshot
    // shows.
    juce::Image image;
    writeScreenshot (host, "stage-strip", &image);
    // The selected first card's accent bar along its top, and the strip's outline.
    EXPECT_TRUE (coloursNear (image.getPixelAt (8 + 3 + 60, 8 + 2 + 1), OrvanePalette::accent, 4));
    // The strip's own top row, above the cards, which start 2 px lower.
    EXPECT_TRUE (coloursNear (image.getPixelAt (8 + 600, 8), KavrinGUIPalette::border, 4));
}

TEST_F (StageStrip, EditorPlacesTheStripBetweenTheModuleRowAndTheInspector)
{
    TheOrvaneAudioProcessorEditor editor (*processor);
    // Fixed numbers at the editor's opening size, but the layout function's own answer after the
    // resize: the first pins the design and the second shows that resizing applies the computed
    // layout.
    EXPECT_EQ (editor.stageStrip.getBounds(), juce::Rectangle<int> (8, 464, 1264, 46));
    editor.setSize (1500, 900);
    EXPECT_EQ (editor.stageStrip.getBounds(), TheOrvaneAudioProcessorEditor::computeLayout (1500, 900).stageStrip);
}

// A tick rebuilds only what changed; after any run of changes each card still
// shows what a computation from the present values gives.
TEST_F (StageStrip, TicksThatSkipUnchangedCardsShowWhatTheValuesGive)
{
    // A fixed seed, so that a failing run can be repeated.
    juce::Random random (20);
    const auto pick = [&random] (float low, float high) { return low + (high - low) * random.nextFloat(); };
    for (int round = 0; round < 40; ++round)
    {
        switch (random.nextInt (5))
        {
            // Focus and spread enter every card's frequency, while the other three cases touch a
            // single stage. Both kinds are needed to catch a card that is wrongly left alone.
            case 0: setValue ("focusHz", pick (20.0f, 20000.0f)); break;
            case 1: setValue ("spread", pick (0.25f, 4.0f)); break;
            case 2: setValue (stageId (random.nextInt (8), "_octaveOffset"), pick (-10.0f, 10.0f)); break;
            case 3: setValue (stageId (random.nextInt (8), "_filterMode"), (float) random.nextInt (10)); break;
            default: setValue (stageId (random.nextInt (8), "_enabled"), (float) random.nextInt (2)); break;
        }
        if (random.nextBool())
            continue; // several changes may come between two ticks
        tick (*strip);
        // All cards are checked, not just the one that changed, because a skipped card must also
        // still be right.
        for (int i = 0; i < StageStripComponent::kNumStages; ++i)
        {
            // Worked out from the values read back from the parameters, not from the numbers sent,
            // so any rounding in the parameter affects both sides alike.
            const auto hz = StageCardComponent::displayFrequency (
                value ("focusHz"), value (stageId (i, "_octaveOffset")), value ("spread"));
            const auto type = StageCardComponent::typeIndex (value (stageId (i, "_filterMode")));
            EXPECT_EQ (card (i).getTooltip(), "Stage " + juce::String (i + 1) + " -- "
                                                  + StageCardComponent::typeNames()[type] + " @ "
                                                  + StageCardComponent::formatFrequency (hz));
            EXPECT_EQ (card (i).getMixScrub().isDimmed(), value (stageId (i, "_enabled")) < 0.5f);
        }
    }
}
