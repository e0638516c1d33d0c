#include "presets/PresetTestSupport.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/ABCompareControls.h"
#include "ui/shell/PresetStripComponent.h"

using namespace EditorTest;

namespace
{
struct ABCompareTest : HostedPanelFixture<ABCompareControls>
{
    // The names these tests give the panel and its host.
    std::unique_ptr<ABCompareControls>& controls = panel;
    PanelHost& panelHost = host;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        hostPanel ({ 4, 4, 30, 22 }, *processor);
    }

    ABCompareControls::ABSlotControl& slot() { return controls->getSlotControl(); }
    void clickA() { Mouse (slot()).click ({ 7.0f, 11.0f }); }
    void clickB() { Mouse (slot()).click ({ 22.0f, 11.0f }); }
    OrvanePresets::EligibleSnapshot values()
    {
        return OrvanePresets::captureEligibleSnapshot (*processor, processor->apvts);
    }
};
} // namespace

// A -> B -> A gives back every eligible value; bypass never moves; each switch
// leaves an empty undo history; a click on the active half does nothing.
TEST_F (ABCompareTest, SwitchingThereAndBackRestoresEveryValue)
{
    PresetTestSupport::edit (*processor, "spread", 2.5f);
    PresetTestSupport::edit (*processor, "stage2_filterMode", 6.0f);
    PresetTestSupport::edit (*processor, "stage2_enabled", 1.0f);
    PresetTestSupport::edit (*processor, "pluginBypass", 1.0f);
    const auto inA = values();
    ASSERT_GT (undoSteps(), 0);

    clickA();
    EXPECT_TRUE (ProcessorProbe (*processor).slotAActive);
    EXPECT_GT (undoSteps(), 0) << "selecting the active slot changes nothing";

    clickB();
    EXPECT_FALSE (ProcessorProbe (*processor).slotAActive);
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (value ("pluginBypass"), 1.0f);
    EXPECT_EQ (value ("spread"), 1.0f) << "slot B still holds the start-up values";
    EXPECT_EQ (ProcessorProbe (*processor).slotASnapshot, inA);

    // Edits made in B come back when B is chosen again.
    PresetTestSupport::edit (*processor, "focusHz", 250.0f);
    PresetTestSupport::edit (*processor, "pluginBypass", 0.0f);
    const auto inB = values();

    clickA();
    EXPECT_TRUE (ProcessorProbe (*processor).slotAActive);
    EXPECT_EQ (values(), inA);
    EXPECT_EQ (value ("pluginBypass"), 0.0f);
    EXPECT_EQ (undoSteps(), 0);

    clickB();
    EXPECT_EQ (values(), inB);
}

// The tick mirrors the active slot and the description, also after a switch
// that did not come from the control (a host restoring a state).
TEST_F (ABCompareTest, TickMirrorsTheActiveSlotAndDescription)
{
    EXPECT_EQ (slot().getTitle(), "A/B compare");
    EXPECT_EQ (slot().getDescription(), "A/B compare. Slot A is active. Press to switch to slot B.");

    processor->getPresetManager().switchToSlot (false);
    EXPECT_TRUE (slot().showsSlotA);
    tick (*controls);
    EXPECT_FALSE (slot().showsSlotA);
    EXPECT_EQ (slot().getDescription(), "A/B compare. Slot B is active. Press to switch to slot A.");

    // B drawn bright, A dimmed.
    juce::Image image;
    writeScreenshot (panelHost, "ab-compare-slot-b", &image);
    const auto brightest = [&image] (int x0, int x1)
    {
        float best = 0.0f;
        for (int x = x0; x < x1; ++x)
            for (int y = 4; y < 26; ++y)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    EXPECT_GT (brightest (19, 34), brightest (4, 19) + 0.3f);
}

TEST_F (ABCompareTest, KeysAndAccessibilitySwitchToTheOtherSlot)
{
    tick (*controls);
    EXPECT_TRUE (slot().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (ProcessorProbe (*processor).slotAActive);
    tick (*controls);
    EXPECT_TRUE (slot().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (ProcessorProbe (*processor).slotAActive);
    EXPECT_FALSE (slot().keyPressed (juce::KeyPress ('b')));
    EXPECT_TRUE (ProcessorProbe (*processor).slotAActive);

    tick (*controls);
    auto handler = slot().createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_FALSE (ProcessorProbe (*processor).slotAActive);
}

// The tooltip belongs to the half under the pointer, whichever slot is active,
// taken from the control's own pointer events.
TEST_F (ABCompareTest, TooltipFollowsTheHalfUnderThePointer)
{
    Mouse mouse (slot());
    for (const bool slotA : { true, false })
    {
        processor->getPresetManager().switchToSlot (slotA);
        tick (*controls);
        mouse.move ({ 3.0f, 11.0f });
        EXPECT_EQ (slot().getTooltip(), "Recall comparison state A.");
        mouse.move ({ 14.6f, 11.0f });
        EXPECT_EQ (slot().getTooltip(), "Recall comparison state B.") << "x rounds to the right half";
        mouse.move ({ 29.0f, 11.0f });
        EXPECT_EQ (slot().getTooltip(), "Recall comparison state B.");
    }
}

// The preset strip shows the other slot's preset within one refresh of a switch.
TEST_F (ABCompareTest, StripFollowsTheActiveSlot)
{
    PresetTestSupport::ScopedUserFolder folder;
    folder.write ("Mine.tovpreset", PresetTestSupport::makeDocument ({ { "spread", "3" } }, "schemaVersion=\"1\"",
                                                                     "<Metadata name=\"Mine\" category=\"X\"/>"));
    PresetStripComponent strip (*processor);

    clickB();
    strip.loadEntry ({ OrvanePresets::user, "Mine.tovpreset", "Mine", "X" });
    ASSERT_EQ (strip.getNameButton().getButtonText(), "Mine");

    clickA();
    tick (strip);
    EXPECT_EQ (strip.getNameButton().getButtonText(), "Init");
    clickB();
    tick (strip);
    EXPECT_EQ (strip.getNameButton().getButtonText(), "Mine");
    EXPECT_FLOAT_EQ (value ("spread"), 3.0f);
}
