#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/shell/PluginEditor.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace EditorTest;

namespace
{
using Graph = OrvaneResponseGraphComponent;
using Point = juce::Point<float>;

constexpr float kPlotWidth = 1218.0f;
constexpr float kPlotHeight = 266.0f;

juce::String stageId (int stageNumber, const char* suffix) { return OrvaneParamIDs::stageParam (stageNumber, suffix); }

// The frequency at a horizontal position of the graph (the plot's own mapping).
double frequencyAtX (float x) { return 20.0 * std::pow (10.0, 3.0 * (x - 14.0) / kPlotWidth); }

struct NodeEditing : ProcessorFixture
{
    std::unique_ptr<Graph> graph;
    std::vector<int> selections;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        graph = std::make_unique<Graph> (*processor);
        graph->setBounds (0, 0, 1246, 290);
        graph->setVisible (true);
        graph->onStageSelected = [this] (int s) { selections.push_back (s); };
    }

    void TearDown() override
    {
        graph.reset();
        ProcessorFixture::TearDown();
    }

    void enableStage (int n, int type, float octave)
    {
        setValue (stageId (n, "_enabled"), 1.0f);
        setValue (stageId (n, "_filterMode"), (float) type);
        setValue (stageId (n, "_octaveOffset"), octave);
    }

    // Values set without a gesture join the undo history at the next gesture's start; taken
    // into the tree now, they stay out of the steps a test counts.
    int settledUndoSteps()
    {
        processor->flushParameterValuesIntoTree();
        return undoSteps();
    }

    // The node of a stage after a tick has read the parameters.
    Point node (int stageIndex)
    {
        tick (*graph);
        return graph->getNodeCentre (stageIndex);
    }
};
} // namespace

//==============================================================================
TEST_F (NodeEditing, NodesSitAtTheirFrequencyAndTheGainOfShelvesAndPeaks)
{
    setValue (OrvaneParamIDs::focusHz, 1000.0f);
    enableStage (1, 6, 1.0f); // a peak at 2 kHz, +12 dB
    setValue (stageId (1, "_gainDb"), 12.0f);
    enableStage (2, 0, -1.0f); // a low pass at 500 Hz: on the 0 dB line whatever its gain
    setValue (stageId (2, "_gainDb"), 12.0f);
    setValue (stageId (3, "_gainDb"), -30.0f); // beyond the plot: on its bottom edge
    setValue (stageId (3, "_filterMode"), 4.0f);
    tick (*graph);

    const auto x = [] (double f) { return 14.0f + kPlotWidth * (float) ((std::log10 (f) - std::log10 (20.0)) / 3.0); };
    EXPECT_NEAR (graph->getNodeCentre (0).x, x (2000.0), 1e-3);
    EXPECT_NEAR (graph->getNodeCentre (0).y, 12.0f + kPlotHeight * 0.25f, 1e-3);
    EXPECT_NEAR (graph->getNodeCentre (1).x, x (500.0), 1e-3);
    EXPECT_NEAR (graph->getNodeCentre (1).y, 12.0f + kPlotHeight * 0.5f, 1e-3);
    EXPECT_NEAR (graph->getNodeCentre (2).y, 12.0f + kPlotHeight, 1e-3); // disabled stages have nodes too
}

// Hit testing on nodes placed at chosen positions: the selected node wins while it is in
// reach, otherwise the nearest one strictly within 12 pixels, the lower index on a tie.
TEST_F (NodeEditing, HitTestPrefersTheSelectedNodeThenTheNearest)
{
    struct Case
    {
        const char* name;
        std::array<float, 8> x; // node positions on the 0 dB line (y 145)
        int selected;
        Point press;
        int expected;
    };
    const std::array<float, 8> spread { 100, 300, 500, 700, 900, 1000, 1100, 1200 };
    const Case cases[] = {
        { "between two unselected nodes, 10 px from each",
          { 100, 300, 320, 700, 900, 1000, 1100, 1200 },
          0,
          { 310, 145 },
          1 },
        { "the selected node 11 px away beats a neighbour 2 px away",
          { 100, 300, 489, 502, 900, 1000, 1100, 1200 },
          2,
          { 500, 145 },
          2 },
        { "the selected node at exactly 12 px still wins", spread, 3, { 712, 145 }, 3 },
        { "an unselected node at exactly 12 px is out of reach", spread, 0, { 712, 145 }, -1 },
        { "the nearest of two unselected nodes", { 100, 300, 500, 505, 900, 1000, 1100, 1200 }, 0, { 504, 145 }, 3 },
        { "beside every node", spread, 0, { 200, 145 }, -1 },
        { "above a node by 11 px", spread, 0, { 900, 134 }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (size_t s = 0; s < 8; ++s)
        {
            inside (*graph).view (s).frequencyHz = (float) frequencyAtX (c.x[s]);
            inside (*graph).view (s).nodeGainDb = 0.0f;
        }
        inside (*graph).selectedStage() = c.selected;
        EXPECT_EQ (graph->findNodeAt (c.press), c.expected);
    }
}

TEST_F (NodeEditing, HoverSetsTheCursorAndAPressSelectsThroughTheCallback)
{
    enableStage (1, 6, 0.0f);
    enableStage (4, 0, 2.0f);
    const auto stage4 = node (3);
    Mouse mouse (*graph);

    mouse.move (stage4 + Point (3, 3));
    EXPECT_EQ (inside (*graph).hoveredNode(), 3);
    EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor));
    mouse.move ({ 40, 40 });
    EXPECT_EQ (inside (*graph).hoveredNode(), -1);
    EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    mouse.move (stage4);
    mouse.exit();
    EXPECT_EQ (inside (*graph).hoveredNode(), -1);

    // A press beside every node changes nothing and starts no drag.
    mouse.press ({ 40, 40 });
    EXPECT_TRUE (selections.empty());
    EXPECT_FALSE (inside (*graph).drag().dragging);
    mouse.release ({ 40, 40 });

    mouse.press (stage4);
    EXPECT_EQ (inside (*graph).selectedStage(), 3);
    EXPECT_EQ (selections, std::vector<int> { 3 });
    EXPECT_TRUE (inside (*graph).drag().dragging);
    EXPECT_EQ (graph->getTickPeriodMs(), Graph::kDragTimerMs);
    mouse.release (stage4);
    EXPECT_FALSE (inside (*graph).drag().dragging);
    EXPECT_EQ (graph->getTickPeriodMs(), Graph::kTimerMs);
}

//==============================================================================
// Each axis takes part only once the pointer left the press point by more than 3 px on
// it; a drag that stays inside changes nothing and opens no gesture.
TEST_F (NodeEditing, DeadZoneKeepsEachAxisStillWithinThreePixels)
{
    struct Case
    {
        Point move;
        bool octaveMoves, gainMoves;
    };
    const Case cases[] = {
        { { 0, 0 }, false, false },   { { 3, 0 }, false, false },    { { -3, 3 }, false, false },
        { { 3.5f, 0 }, true, false }, { { 0, -3.5f }, false, true }, { { -2, 8 }, false, true },
        { { 10, -10 }, true, true },
    };
    enableStage (1, 6, 0.0f);
    const auto start = node (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.move.x) + ", " + juce::String (c.move.y));
        setValue (stageId (1, "_octaveOffset"), 0.0f);
        setValue (stageId (1, "_gainDb"), 0.0f);
        tick (*graph);
        GestureSpy spy (*processor);
        const int stepsBefore = settledUndoSteps();

        Mouse mouse (*graph);
        mouse.drag (start, start + c.move);

        EXPECT_EQ (spy.begins (stageId (1, "_octaveOffset")), c.octaveMoves ? 1 : 0);
        EXPECT_EQ (spy.begins (stageId (1, "_gainDb")), c.gainMoves ? 1 : 0);
        EXPECT_EQ (value (stageId (1, "_octaveOffset")) != 0.0f, c.octaveMoves);
        EXPECT_EQ (value (stageId (1, "_gainDb")) != 0.0f, c.gainMoves);
        EXPECT_EQ (spy.totalBegins(), (c.octaveMoves ? 1 : 0) + (c.gainMoves ? 1 : 0));
        EXPECT_TRUE (spy.allClosed());
        // Both axes of one drag are one undo step.
        EXPECT_EQ (undoSteps() - stepsBefore, c.octaveMoves || c.gainMoves ? 1 : 0);
    }
}

// The node follows the pointer's frequency, taken relative to the focus and spread at the
// press, limited to 0.45 of the rate (a quarter for a comb) and to +-10 octaves.
TEST_F (NodeEditing, HorizontalDragSetsTheOffsetOfThePointersFrequency)
{
    struct Case
    {
        const char* name;
        float focusHz, spread;
        int type;
        float toX; // where the pointer ends
        double expectedHz;
    };
    const Case cases[] = {
        { "plain", 1000.0f, 1.0f, 6, 500.0f, frequencyAtX (500.0f) },
        { "through a spread of 2", 1000.0f, 2.0f, 0, 900.0f, frequencyAtX (900.0f) },
        { "through a focus of 250 Hz and a spread of 0.5", 250.0f, 0.5f, 3, 300.0f, frequencyAtX (300.0f) },
        { "left of the plot: 20 Hz", 1000.0f, 1.0f, 6, -80.0f, 20.0 },
        { "a comb at the right edge stops at a quarter of the rate", 1000.0f, 1.0f, 7, 1232.0f, 12000.0 },
        { "any other type stops at 20 kHz", 1000.0f, 1.0f, 1, 1300.0f, 20000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setValue (OrvaneParamIDs::focusHz, c.focusHz);
        setValue (OrvaneParamIDs::spread, c.spread);
        enableStage (1, c.type, 0.0f);
        const auto start = node (0);

        Mouse mouse (*graph);
        mouse.press (start);
        mouse.dragTo ({ c.toX, start.y });
        // The focus at the press holds for the whole drag.
        setValue (OrvaneParamIDs::focusHz, 3000.0f);
        mouse.dragTo ({ c.toX, start.y + 1.0f });
        mouse.releaseWhereDragged();

        const double expectedOctave = std::log2 (c.expectedHz / c.focusHz) / c.spread;
        EXPECT_NEAR (value (stageId (1, "_octaveOffset")), expectedOctave, 1e-4);
    }

    // An offset beyond +-10 octaves stops there.
    setValue (OrvaneParamIDs::focusHz, 20.0f);
    setValue (OrvaneParamIDs::spread, 0.25f);
    enableStage (1, 0, 0.0f);
    Mouse mouse (*graph);
    mouse.drag (node (0), { 1200.0f, 145.0f });
    EXPECT_FLOAT_EQ (value (stageId (1, "_octaveOffset")), 10.0f);
}

// A node moves under the primary button only: a right or middle drag neither
// selects nor moves it and opens no gesture.
TEST_F (NodeEditing, OnlyTheLeftButtonDragsANode)
{
    enableStage (1, 0, 0.0f);
    const auto start = node (0);
    for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        GestureSpy spy (*processor);
        Mouse mouse (*graph, button);
        mouse.drag (start, start + Point (200, -60));
        EXPECT_EQ (spy.totalBegins(), 0);
        EXPECT_EQ (spy.totalChanges(), 0);
    }
    GestureSpy spy (*processor);
    Mouse (*graph).drag (start, start + Point (200, -60));
    EXPECT_GE (spy.totalChanges(), 1);
    EXPECT_TRUE (spy.allClosed());
}

// Vertically the drag moves the type's level-like parameter by the whole normalised range
// over the plot's height (a quarter of it with Shift), from its value at the press.
TEST_F (NodeEditing, VerticalDragMovesTheTypesParameterWithinItsRange)
{
    struct Case
    {
        const char* name;
        int type;
        const char* suffix;
        float start;
        float up; // pixels upwards
        juce::ModifierKeys mods;
        float expected; // plain value; NaN: a quarter of the range up from the start
    };
    const float h = kPlotHeight;
    const Case cases[] = {
        { "peak up by half the plot: +24 dB", 6, "_gainDb", 0.0f, h / 2, {}, 24.0f },
        { "the same with Shift: +6 dB", 6, "_gainDb", 0.0f, h / 2, kShift, 6.0f },
        { "peak up by the whole plot stops at +24 dB", 6, "_gainDb", 0.0f, h, {}, 24.0f },
        { "low shelf down by a quarter", 4, "_gainDb", 0.0f, -h / 4, {}, -12.0f },
        { "high shelf down past the bottom", 5, "_gainDb", -20.0f, -h, {}, -24.0f },
        { "comb feedback down by a quarter", 7, "_combFeedback", 0.5f, -h / 4, {}, 0.5f - 0.25f * 1.9f },
        { "comb feedback up stops at 0.95", 7, "_combFeedback", 0.5f, h / 2, {}, 0.95f },
        { "formant amount down by half", 8, "_formantAmount", 1.0f, -h / 2, {}, 0.5f },
        { "low pass resonance", 0, "_resonance", 1.0f, h / 4, {}, std::numeric_limits<float>::quiet_NaN() },
        { "all-pass resonance", 9, "_resonance", 4.0f, h / 4, {}, std::numeric_limits<float>::quiet_NaN() },
        { "notch resonance down stops at the bottom", 3, "_resonance", 1.0f, -h, {}, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        enableStage (1, c.type, 0.0f);
        setValue (stageId (1, "_gainDb"), 0.0f);
        const auto id = stageId (1, c.suffix);
        setValue (id, c.start);
        const auto start = node (0);
        EXPECT_EQ (Graph::verticalParamIdForType (c.type, 1), id);

        Mouse mouse (*graph);
        mouse.drag (start, start - Point (0, c.up), c.mods);

        auto& p = parameter (id);
        const float expected = std::isnan (c.expected) ? p.convertFrom0to1 (p.convertTo0to1 (c.start) + 0.25f)
                                                       : c.expected;
        EXPECT_NEAR (value (id), expected, 1e-4);
        // Only the shelves and the peak move their node off the 0 dB line.
        tick (*graph);
        if (c.type < 4 || c.type > 6)
        {
            EXPECT_FLOAT_EQ (graph->getNodeCentre (0).y, 12.0f + h / 2);
        }
    }
}

// A drag on a disabled stage switches it on first, as an undo step of its own, and then
// moves it to the pointer's frequency.
TEST_F (NodeEditing, DragOnADisabledStageSwitchesItOnAsAGestureOfItsOwn)
{
    setValue (stageId (2, "_octaveOffset"), 1.0f);
    ASSERT_EQ (value (stageId (2, "_enabled")), 0.0f);
    const auto start = node (1);
    const int stepsBefore = settledUndoSteps();
    GestureSpy spy (*processor);

    Mouse mouse (*graph);
    mouse.drag (start, start + Point (4, 0), {}, 2);

    EXPECT_EQ (value (stageId (2, "_enabled")), 1.0f);
    EXPECT_NEAR (value (stageId (2, "_octaveOffset")), std::log2 (frequencyAtX (start.x + 4.0f) / 1000.0), 1e-4);
    EXPECT_EQ (spy.begins (stageId (2, "_enabled")), 1);
    EXPECT_TRUE (spy.allClosed());
    // Its gesture closed before the drag's own opened.
    EXPECT_EQ (spy.log()[0], "begin " + stageId (2, "_enabled"));
    EXPECT_EQ (spy.log()[2], "end " + stageId (2, "_enabled"));
    EXPECT_EQ (undoSteps() - stepsBefore, 2);

    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_EQ (value (stageId (2, "_enabled")), 1.0f);
    EXPECT_FLOAT_EQ (value (stageId (2, "_octaveOffset")), 1.0f);
    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_EQ (value (stageId (2, "_enabled")), 0.0f);

    // A press and release on a disabled node only selects it.
    spy.clear();
    mouse.click (node (1));
    EXPECT_EQ (spy.totalBegins(), 0);
    EXPECT_EQ (spy.totalChanges(), 0);
    EXPECT_EQ (inside (*graph).selectedStage(), 1);
}

//==============================================================================
// However a drag ends, every gesture it opened is closed exactly once, the drag state is
// back at rest and the timer back at 33 ms.
TEST_F (NodeEditing, EveryWayOutOfADragClosesItsGestures)
{
    struct Case
    {
        const char* name;
        std::function<void (NodeEditing&, Mouse&)> end;
    };
    const Case cases[] = {
        { "release inside", [] (auto&, Mouse& m) { m.releaseWhereDragged(); } },
        { "release outside the component",
          [] (auto&, Mouse& m) {
              m.release ({ -40.0f, 400.0f });
          } },
        { "resize", [] (auto& t, auto&) { t.graph->setSize (900, 300); } },
        { "hidden", [] (auto& t, auto&) { t.graph->setVisible (false); } },
        { "a new press without the release",
          [] (auto&, Mouse& m) {
              m.press ({ 5.0f, 5.0f });
          } },
        { "the stage's type changed by automation, then the pointer moves",
          [] (auto& t, Mouse& m)
          {
              t.setValue (stageId (1, "_filterMode"), 0.0f);
              m.dragTo ({ 900.0f, 40.0f });
              EXPECT_FALSE (inside (*t.graph).drag().dragging);
              // Nothing more moves until the next press.
              m.dragTo ({ 300.0f, 200.0f });
              EXPECT_NEAR (t.value (stageId (1, "_gainDb")), 24.0f, 1e-4);
          } },
        { "destroyed", [] (auto& t, auto&) { t.graph.reset(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        graph = std::make_unique<Graph> (*processor);
        graph->setBounds (0, 0, 1246, 290);
        graph->setVisible (true);
        enableStage (1, 6, 0.0f);
        setValue (stageId (1, "_gainDb"), 0.0f);
        const auto start = node (0);
        GestureSpy spy (*processor);

        Mouse mouse (*graph);
        mouse.press (start);
        mouse.dragTo (start + Point (60, -kPlotHeight));
        ASSERT_EQ (spy.openGestures().size(), 2);

        c.end (*this, mouse);
        EXPECT_TRUE (spy.allClosed());
        EXPECT_EQ (spy.ends (stageId (1, "_octaveOffset")), 1);
        EXPECT_EQ (spy.ends (stageId (1, "_gainDb")), 1);
        if (graph != nullptr)
        {
            EXPECT_FALSE (inside (*graph).drag().dragging);
            EXPECT_EQ (inside (*graph).drag().dragNode, -1);
            EXPECT_FALSE (inside (*graph).drag().octaveGestureActive || inside (*graph).drag().verticalGestureActive);
            EXPECT_EQ (graph->getTickPeriodMs(), Graph::kTimerMs);
            mouse.releaseWhereDragged(); // a late release finds nothing to end
            EXPECT_TRUE (spy.allClosed());
        }
    }
}

// Two node drags in quick succession are two undo steps, each undone and redone whole.
TEST_F (NodeEditing, TwoQuickDragsAreTwoUndoSteps)
{
    enableStage (1, 6, -1.0f);
    enableStage (2, 6, 1.0f);
    setValue (stageId (1, "_gainDb"), 0.0f);
    setValue (stageId (2, "_gainDb"), 0.0f);
    const auto first = node (0), second = node (1);
    settledUndoSteps();
    ProcessorProbe (*processor).undoManager.clearUndoHistory();

    Mouse mouse (*graph);
    mouse.drag (first, first + Point (40, -60));
    const float octave1 = value (stageId (1, "_octaveOffset")), gain1 = value (stageId (1, "_gainDb"));
    pumpMessages (10);
    mouse.drag (second, second + Point (-40, 60));
    const float octave2 = value (stageId (2, "_octaveOffset")), gain2 = value (stageId (2, "_gainDb"));
    ASSERT_EQ (undoSteps(), 2);

    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_FLOAT_EQ (value (stageId (2, "_octaveOffset")), 1.0f);
    EXPECT_FLOAT_EQ (value (stageId (2, "_gainDb")), 0.0f);
    EXPECT_FLOAT_EQ (value (stageId (1, "_octaveOffset")), octave1);
    EXPECT_FLOAT_EQ (value (stageId (1, "_gainDb")), gain1);

    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_FLOAT_EQ (value (stageId (1, "_octaveOffset")), -1.0f);
    EXPECT_FLOAT_EQ (value (stageId (1, "_gainDb")), 0.0f);

    ProcessorProbe (*processor).undoManager.redo();
    ProcessorProbe (*processor).undoManager.redo();
    EXPECT_FLOAT_EQ (value (stageId (1, "_octaveOffset")), octave1);
    EXPECT_FLOAT_EQ (value (stageId (1, "_gainDb")), gain1);
    EXPECT_FLOAT_EQ (value (stageId (2, "_octaveOffset")), octave2);
    EXPECT_FLOAT_EQ (value (stageId (2, "_gainDb")), gain2);
}
