/*
 * Checks where the top bar's controls land, first as pure geometry from a width and a height, then
 * in a live editor. The editor test finds the row among the editor's children, compares its bounds
 * with the editor's own layout function and then samples the rendered picture and the preset name.
 */
#include "support/EditorTestSupport.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"
#include "ui/shell/TopBarControlsRow.h"

using namespace EditorTest;

TEST (TopBarControlsRow, RightClusterPlaces)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width;
        R undoRedo, presetStrip, abCompare, bypass;
    };
    // Slots are packed from the right: at 1264 the bypass ends at 1246, 18 short of the edge, and
    // 16 separates neighbours (880 to 896, 1120 to 1136, 1166 to 1182). At 120 the bypass starts
    // at 38, so 38 - 16 leaves the A/B slot 22 of its 30 and the others nothing.
    const Case cases[] = {
        { 1264, { 832, 15, 48, 22 }, { 896, 15, 224, 22 }, { 1136, 15, 30, 22 }, { 1182, 15, 64, 22 } },
        { 1224, { 792, 15, 48, 22 }, { 856, 15, 224, 22 }, { 1096, 15, 30, 22 }, { 1142, 15, 64, 22 } },
        // Narrower than the bypass slot: everything else gets no width at all.
        { 60, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 42, 22 } },
        { 120, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 22, 22 }, { 38, 15, 64, 22 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = TopBarControlsRow::computeLayout (c.width, 52);
        EXPECT_EQ (layout.undoRedo, c.undoRedo) << c.width;
        EXPECT_EQ (layout.presetStrip, c.presetStrip) << c.width;
        EXPECT_EQ (layout.abCompare, c.abCompare) << c.width;
        EXPECT_EQ (layout.bypassToggle, c.bypass) << c.width;
    }
}

namespace
{
struct TopBarRowInEditor : ProcessorFixture
{
};
} // namespace

// The editor puts the row over the top bar's place; the controls sit in its
// right-hand cluster.
TEST_F (TopBarRowInEditor, EditorPlacesTheRowAtTheTopBar)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    TopBarControlsRow* row = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* found = dynamic_cast<TopBarControlsRow*> (child))
            row = found;
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (editor->getIndexOfChildComponent (row), 0) << "the top bar is the back-most panel";

    const auto expected = TheOrvaneAudioProcessorEditor::computeLayout (editor->getWidth(), editor->getHeight());
    EXPECT_EQ (row->getBounds(), expected.topBar);
    // The same strip as in the 1264-wide table row, so this also pins the width the editor opens
    // with.
    EXPECT_EQ (row->presetStrip.getBounds(), juce::Rectangle<int> (896, 15, 224, 22));

    juce::Image image;
    writeScreenshot (*row, "top-bar-controls", &image);
    // The panel colour behind the cluster; the name in the strip's middle.
    EXPECT_TRUE (coloursNear (image.getPixelAt (400, 26), OrvanePalette::panel));
    EXPECT_EQ (row->presetStrip.getNameButton().getButtonText(), "Init");
}
