#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/GraphTestScenes.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/look/OrvanePalette.h"

#include <cmath>
#include <functional>

using namespace EditorTest;

namespace
{
using Graph = OrvaneResponseGraphComponent;
using Point = juce::Point<float>;

juce::String stageId (int stageNumber, const char* suffix) { return OrvaneParamIDs::stageParam (stageNumber, suffix); }

// c with the given opacity laid over an opaque colour, as the renderer blends it.
juce::Colour over (juce::Colour below, juce::Colour c, float alpha) { return below.overlaidWith (c.withAlpha (alpha)); }

juce::Point<int> pixelOf (Point p) { return { (int) std::floor (p.x), (int) std::floor (p.y) }; }

struct GraphPainting : ProcessorFixture
{
    std::unique_ptr<Graph> graph;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        graph = std::make_unique<Graph> (*processor);
        graph->setBounds (0, 0, 1246, 290);
    }

    void TearDown() override
    {
        graph.reset();
        ProcessorFixture::TearDown();
    }

    void enableStage (int n, int type, float octave, float q = 1.0f)
    {
        setValue (stageId (n, "_enabled"), 1.0f);
        setValue (stageId (n, "_filterMode"), (float) type);
        setValue (stageId (n, "_octaveOffset"), octave);
        setValue (stageId (n, "_resonance"), q);
    }

    void openFeedsAndPlay (float level)
    {
        ProcessorProbe (*processor).analysisActive = true;
        ProcessorProbe (*processor).chain.stageLiveStatesWanted = true;
        renderBlocks (16, level);
    }

    // Eight stages of mixed types, two of them moving, with the spectrum of some noise.
    void eightMixedStages()
    {
        GraphTestScenes::setEightMixedStages ([this] (const juce::String& id, float v) { setValue (id, v); });
        setValue (stageId (7, "_modDepthHz"), 2000.0f);
        openFeedsAndPlay (0.5f);
        tick (*graph);
    }

    // The same frame painted straight from the full paths, without kept pictures.
    juce::Image paintedWithoutShortcuts (const char* screenshotName = nullptr)
    {
        graph->paintWithoutShortcuts = true;
        juce::Image image;
        if (screenshotName != nullptr)
            writeScreenshot (*graph, screenshotName, &image);
        else
            image = snapshot (*graph);
        graph->paintWithoutShortcuts = false;
        return image;
    }
};

// Pictures that should look the same: no pixel differs by more than `most` in any channel,
// and at most a few (anti-aliased edges of thinned curves) by more than `some`.
::testing::AssertionResult lookTheSame (const juce::Image& a, const juce::Image& b, int most = 48, int some = 8,
                                        int fewPerMillion = 1500)
{
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";
    int worst = 0, over = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()) });
            worst = std::max (worst, d);
            over += d > some ? 1 : 0;
        }
    const auto allowed = (std::int64_t) a.getWidth() * a.getHeight() * fewPerMillion / 1000000;
    if (worst <= most && over <= allowed)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest difference " << worst << ", " << over
                                         << " pixels differ by more than " << some << " (allowed " << allowed << ")";
}
} // namespace

//==============================================================================
// The graph in a few states, written for a person to look at, with the pixels that must
// hold: the 0 dB line's row, the nodes in their colours at their places.
TEST_F (GraphPainting, ScreenshotsAndThePixelsThatMustHold)
{
    setValue (OrvaneParamIDs::focusHz, 1000.0f);

    // Init: every stage off, their nodes stacked at the default offset, the selected one on top.
    tick (*graph);
    juce::Image init;
    writeScreenshot (*graph, "response-graph-states-init", &init);
    const auto stacked = graph->getNodeCentre (0);
    EXPECT_TRUE (coloursNear (init.getPixelAt (pixelOf (stacked).x, pixelOf (stacked).y), OrvanePalette::background));
    EXPECT_TRUE (coloursNear (init.getPixelAt (pixelOf (stacked).x + 5, pixelOf (stacked).y), OrvanePalette::accent));
    // The composite lies on the 0 dB line (y 145) across the plot; rows away from it are the panel.
    EXPECT_GT (init.getPixelAt (100, 144).getBrightness(), 0.55f);
    EXPECT_TRUE (coloursNear (init.getPixelAt (100, 139), OrvanePalette::panel));
    EXPECT_TRUE (coloursNear (init.getPixelAt (2, 2), OrvanePalette::background));

    // Two high passes: the selected one at 2 kHz, an enabled one at 8 kHz, a disabled node
    // at 250 Hz, the pointer over the 8 kHz node. Their curves lie below the line at their
    // nodes, so the pixels just above each node show the node over the bare panel.
    enableStage (1, 2, 1.0f);
    enableStage (2, 2, 3.0f);
    setValue (stageId (3, "_octaveOffset"), -2.0f);
    for (int n = 4; n <= 8; ++n)
        setValue (stageId (n, "_octaveOffset"), 4.2f); // out of the way, beyond 18 kHz
    tick (*graph);
    Mouse (*graph).move (graph->getNodeCentre (1));
    juce::Image nodes;
    writeScreenshot (*graph, "response-graph-states-nodes", &nodes);
    const auto panel = OrvanePalette::panel;
    const auto at = [&nodes] (Point p, float dx, float dy)
    { return nodes.getPixelAt ((int) std::floor (p.x + dx), (int) std::floor (p.y + dy)); };
    const auto selected = graph->getNodeCentre (0), enabled = graph->getNodeCentre (1),
               disabled = graph->getNodeCentre (2);
    EXPECT_TRUE (coloursNear (at (selected, 0, -4), OrvanePalette::accent));
    EXPECT_TRUE (coloursNear (at (enabled, 0, -4),
                              over (over (panel, OrvanePalette::accent, 0x14 / 255.0f), OrvanePalette::accent, 0.6f),
                              4));
    EXPECT_TRUE (coloursNear (at (disabled, 0, -4), over (panel, OrvanePalette::accent, 0.3f), 4));
    // The hover halo (diameter 22) around the 8 kHz node, outside its body.
    EXPECT_TRUE (coloursNear (at (enabled, -7, -6), over (panel, OrvanePalette::accent, 0x14 / 255.0f), 3));
    // The 0 dB line where both curves lie far below it: 1.5 px of the brightened border
    // over rows 144 and 145.
    const auto zeroLine = over (panel, OrvanePalette::border.brighter (0.3f), 0.75f);
    EXPECT_TRUE (coloursNear (nodes.getPixelAt (60, 144), zeroLine, 4));
    EXPECT_TRUE (coloursNear (nodes.getPixelAt (60, 145), zeroLine, 4));
    EXPECT_TRUE (coloursNear (nodes.getPixelAt (60, 142), panel, 2));

    // A comb, selected, with its motion range.
    graph->setSelectedStage (3);
    for (int n = 1; n <= 8; ++n)
        setValue (stageId (n, "_enabled"), 0.0f);
    enableStage (4, 7, -2.0f);
    setValue (stageId (4, "_combFeedback"), 0.85f);
    setValue (stageId (4, "_modDepthHz"), 100.0f);
    tick (*graph);
    juce::Image comb;
    writeScreenshot (*graph, "response-graph-states-comb", &comb);
    const auto combNode = graph->getNodeCentre (3);
    EXPECT_TRUE (coloursNear (comb.getPixelAt (pixelOf (combNode).x, pixelOf (combNode).y), OrvanePalette::background));
    EXPECT_FALSE (inside (*graph).stagePaths()[3].isEmpty());

    // An all-pass stage, selected: its band over the full height of the plot.
    setValue (stageId (4, "_enabled"), 0.0f);
    enableStage (6, 9, 1.0f, 0.5f);
    graph->setSelectedStage (5);
    tick (*graph);
    juce::Image allPass;
    writeScreenshot (*graph, "response-graph-states-all-pass", &allPass);
    const auto plot = graph->getPlotArea();
    const float x1 = ResponseCurveCache::xForFrequency (inside (*graph).view (5).allPassBandLowHz, plot);
    const float x2 = ResponseCurveCache::xForFrequency (inside (*graph).view (5).allPassBandHighHz, plot);
    ASSERT_LT (x1 + 40.0f, x2);
    EXPECT_TRUE (
        coloursNear (allPass.getPixelAt ((int) x1 + 6, 40), over (panel, OrvanePalette::brandPink, 0x24 / 255.0f), 2));
    EXPECT_TRUE (coloursNear (allPass.getPixelAt ((int) x1 - 6, 40), panel, 2));
}

// Curves and the spectrum are drawn from thinned copies, and the static curves (during a
// drag the other stages' curves and the live curves) from kept pictures; through changes
// of every kind the picture stays the one painted straight from the full paths.
TEST_F (GraphPainting, KeptPicturesAndThinnedCurvesLookLikeTheFullPaint)
{
    eightMixedStages();
    struct Step
    {
        const char* name;
        std::function<void (GraphPainting&)> change;
    };
    const Step steps[] = {
        { "eight mixed stages", [] (auto&) {} },
        { "nothing changed", [] (auto&) {} },
        { "another stage selected", [] (auto& t) { t.graph->setSelectedStage (4); } },
        { "a stage's gain moved", [] (auto& t) { t.setValue (stageId (2, "_gainDb"), -6.0f); } },
        { "the selected stage moved", [] (auto& t) { t.setValue (stageId (5, "_octaveOffset"), 1.5f); } },
        { "a stage switched off", [] (auto& t) { t.setValue (stageId (8, "_enabled"), 0.0f); } },
        { "the engine moved on", [] (auto& t) { t.renderBlocks (4, 0.5f); } },
        { "a drag of the selected node",
          [] (auto& t)
          {
              Mouse m (*t.graph);
              const auto start = t.graph->getNodeCentre (4);
              m.press (start);
              m.dragTo (start + Point (80, -40));
              tick (*t.graph);
              t.renderBlocks (2, 0.5f);
              tick (*t.graph);
          } },
        { "the drag goes on",
          [] (auto& t) {
              Mouse (*t.graph).dragTo ({ 700, 60 });
          } },
        { "released",
          [] (auto& t) {
              Mouse (*t.graph).release ({ 700, 60 });
          } },
        { "a smaller size", [] (auto& t) { t.graph->setSize (800, 200); } },
        // A window manager's or host's resize is painted at once, before the next tick
        // has built the curves for the new plot; that tick must not leave the picture
        // of the old curves standing.
        { "a larger size painted before the next tick",
          [] (auto& t)
          {
              t.graph->setSize (1666, 818);
              snapshot (*t.graph);
          } },
        { "back to the first size painted before the next tick",
          [] (auto& t)
          {
              t.graph->setSize (1246, 290);
              snapshot (*t.graph);
          } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change (*this);
        tick (*graph);
        const bool first = &step == &steps[0];
        const auto direct = paintedWithoutShortcuts (first ? "response-graph-full-paint" : nullptr);
        juce::Image shown;
        if (first)
            writeScreenshot (*graph, "response-graph-kept-pictures", &shown);
        else
            shown = snapshot (*graph);
        EXPECT_TRUE (lookTheSame (direct, shown));

        // A part painted again over the full paint (kept pictures may differ for a part).
        auto partly = direct.createCopy();
        {
            juce::Graphics g (partly);
            g.reduceClipRegion (graph->getLocalBounds().withTrimmedRight (graph->getWidth() / 3));
            graph->paintEntireComponent (g, true);
        }
        EXPECT_TRUE (lookTheSame (direct, partly));
    }

    // A frame that changes nothing the kept pictures hold draws none of them again, nor
    // does one in which only the engine moved on (the live curves and the spectrum).
    const int paints = graph->getCurveLayerPaints();
    snapshot (*graph);
    snapshot (*graph);
    EXPECT_EQ (graph->getCurveLayerPaints(), paints);
    renderBlocks (4, 0.5f);
    tick (*graph);
    snapshot (*graph);
    EXPECT_EQ (graph->getCurveLayerPaints(), paints);
}
