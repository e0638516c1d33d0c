/*
 * Checks the arithmetic that places the editor's children, calling computeLayout on the class so
 * that no editor or processor is built. The tests compare exact rectangles at three window sizes,
 * follow the focus panel's width across its threshold, and try windows too small for the content.
 */
#include <gtest/gtest.h>

#include "ui/shell/PluginEditor.h"

namespace
{
using Editor = TheOrvaneAudioProcessorEditor;
using R = juce::Rectangle<int>;

struct LayoutCase
{
    int width, height;
    R topBar, graph, meter, sidechain, drift, strip, inspector, focusSpread;
};
} // namespace

TEST (EditorLayout, WorkedSizesPlaceEveryChildExactly)
{
    // Rows stack with 8 pixel margins and gaps, and only the graph takes extra height: from 772 to
    // 1300 it grows by 528, from 290 to 818. The module row is 506 + 8 + 576 = 1090 wide and
    // centred, so at 1280 it starts at (1280 - 1090) / 2 = 95.
    const LayoutCase cases[] = {
        { 1280,
          772,
          { 8, 8, 1264, 52 },
          { 8, 68, 1246, 290 },
          { 1254, 68, 18, 290 },
          { 95, 366, 506, 90 },
          { 609, 366, 576, 90 },
          { 8, 464, 1264, 46 },
          { 8, 518, 1264, 246 },
          { 450, 518, 379, 246 } },
        { 1240,
          772,
          { 8, 8, 1224, 52 },
          { 8, 68, 1206, 290 },
          { 1214, 68, 18, 290 },
          { 75, 366, 506, 90 },
          { 589, 366, 576, 90 },
          { 8, 464, 1224, 46 },
          { 8, 518, 1224, 246 },
          { 436, 518, 367, 246 } },
        { 1700,
          1300,
          { 8, 8, 1684, 52 },
          { 8, 68, 1666, 818 },
          { 1674, 68, 18, 818 },
          { 305, 894, 506, 90 },
          { 819, 894, 576, 90 },
          { 8, 992, 1684, 46 },
          { 8, 1046, 1684, 246 },
          { 597, 1046, 505, 246 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto l = Editor::computeLayout (c.width, c.height);
        // The overlay covers the whole window, margins included, so the table needs no column for
        // it.
        EXPECT_EQ (l.aboutOverlay, R (0, 0, c.width, c.height));
        EXPECT_EQ (l.topBar, c.topBar);
        EXPECT_EQ (l.responseGraph, c.graph);
        EXPECT_EQ (l.outputMeter, c.meter);
        EXPECT_EQ (l.sidechainModule, c.sidechain);
        EXPECT_EQ (l.driftModule, c.drift);
        EXPECT_EQ (l.stageStrip, c.strip);
        EXPECT_EQ (l.stageInspector, c.inspector);
        EXPECT_EQ (l.focusSpread, c.focusSpread);
    }
}

// The width is three tenths of the work area with the fraction dropped: 1136 gives 340.8, so 340.
// A 500 window has 484 to share, and its 145 is raised to 340; a 300 window has only 284, which
// caps it.
TEST (EditorLayout, FocusSpreadPanelNeverBelow340WhileTheWorkAreaAllows)
{
    // Work areas up to 1136 wide give 340, 1137 gives 341; narrower than 340 it fills the area.
    const std::pair<int, int> cases[] = { { 1136 + 16, 340 }, { 1137 + 16, 341 }, { 500, 340 }, { 300, 284 } };
    for (const auto& [width, expected] : cases)
        EXPECT_EQ (Editor::computeLayout (width, 772).focusSpread.getWidth(), expected) << width;
}

TEST (EditorLayout, WindowsBelowTheLimitsGetNoNegativeSizes)
{
    for (const auto& [width, height] : { std::pair { 0, 0 }, { 10, 10 }, { 600, 300 }, { 1000, 500 }, { 1090, 400 } })
    {
        const auto l = Editor::computeLayout (width, height);
        for (const auto& r : { l.topBar, l.responseGraph, l.outputMeter, l.sidechainModule, l.driftModule, l.stageStrip,
                               l.stageInspector, l.focusSpread })
        {
            EXPECT_GE (r.getWidth(), 0) << width << "x" << height;
            EXPECT_GE (r.getHeight(), 0) << width << "x" << height;
        }
        // The module panels keep their height, centred on a row that may have shrunk.
        EXPECT_EQ (l.sidechainModule.getHeight(), 90);
    }

    // Narrower than the module row: the Drift panel narrows first.
    const auto narrow = Editor::computeLayout (1000, 772);
    EXPECT_EQ (narrow.sidechainModule.getWidth(), 506);
    // The 984 wide work area less the sidechain panel and the gap leaves 470, down from the usual
    // 576.
    EXPECT_EQ (narrow.driftModule.getWidth(), 1000 - 16 - 506 - 8);
}
