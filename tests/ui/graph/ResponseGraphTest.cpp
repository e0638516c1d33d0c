/*
 * Drives the response graph by hand: a test changes parameters or feeds the analyzer, renders
 * blocks where the engine has to take the change up, ticks the graph and reads through the probe
 * what the tick derived. The order matters, because without the block or the tick the graph still
 * holds the previous state. Counters of builds and repaints show how much work the ticks caused.
 * The fixture supplies a prepared processor and a graph at the editor's size; two tests make their
 * own processor, one to leave it unprepared and one to publish spectra from a second thread.
 */
#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/GraphTestScenes.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

using namespace EditorTest;

namespace
{
using Graph = OrvaneResponseGraphComponent;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The graph's bounds in the editor at its default size.
const juce::Rectangle<int> kGraphBounds { 8, 68, 1246, 290 };

juce::String stageId (int stageNumber, const char* suffix) { return OrvaneParamIDs::stageParam (stageNumber, suffix); }

// Stages are numbered from 1 in the parameter helpers here and from 0 in the probe, in the paths
// and in setSelectedStage: what enableStage (2, ...) sets up is read back from view (1).
struct ResponseGraph : ProcessorFixture
{
    std::unique_ptr<Graph> graph;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        // The graph works on the processor, so it is made after the base class has set that up,
        // and TearDown destroys it before the base class takes the processor away.
        graph = std::make_unique<Graph> (*processor);
        graph->setBounds (kGraphBounds.withZeroOrigin());
    }

    void TearDown() override
    {
        graph.reset();
        ProcessorFixture::TearDown();
    }

    // Both counters run on for the graph's whole life, so tests compare them with a running total
    // or with a value noted before the step.
    int staticBuilds() const { return graph->getBuildCounters().staticBuilds; }
    int curveBuilds() const { return graph->getBuildCounters().stageCurveBuilds; }

    // A value the parameter's range would not let through, stored where the graph reads it.
    void storeRaw (const juce::String& id, float raw) { processor->apvts.getRawParameterValue (id)->store (raw); }

    // The stage's frequency is the focus times 2 to the power of octave times spread. With a focus
    // of 500 Hz and a spread of 2, an octave of 1 gives 500 * 4 = 2000 Hz.
    void enableStage (int n, int type, float octave = 0.0f)
    {
        setValue (stageId (n, "_enabled"), 1.0f);
        setValue (stageId (n, "_filterMode"), (float) type);
        setValue (stageId (n, "_octaveOffset"), octave);
    }

    // The editor's feeds on, as an open editor has them.
    void openFeeds()
    {
        // Without these two switches a test cannot count on spectra or live stage records, so
        // tests of live values call this before they render blocks.
        ProcessorProbe (*processor).analysisActive = true;
        ProcessorProbe (*processor).chain.stageLiveStatesWanted = true;
    }
};
} // namespace

TEST_F (ResponseGraph, TheEditorShowsTheGraphAtItsPlaceWithA1218PixelPlot)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto& shown = dynamic_cast<TheOrvaneAudioProcessorEditor&> (*editor).responseGraph;
    EXPECT_EQ (shown.getBounds(), kGraphBounds);
    EXPECT_TRUE (shown.isVisible());
    // The plot is the graph less 14 pixels at the left and right and 12 at the top and bottom:
    // 1246 - 28 = 1218 wide, 290 - 24 = 266 high.
    EXPECT_EQ (shown.getPlotArea(), juce::Rectangle<float> (14.0f, 12.0f, 1218.0f, 266.0f));
    // Three frequencies for each pixel column when no stage adds its own: 3 * 1218 = 3654.
    EXPECT_EQ (Graph::buildFrequencyGrid ({}, (int) shown.getPlotArea().getWidth()).size(), 3654u);
}

TEST_F (ResponseGraph, StaticCurvesAreRebuiltOnlyWhenASnapshotOrTheSizeChanged)
{
    struct Step
    {
        const char* name;
        std::function<void (ResponseGraph&)> action;
        int ticks;
        int builds;
    };
    // The steps run in this order on one graph, and each starts from the state the last one left.
    // Moving, adding or removing a step changes what the later ones count, including the fixed
    // total in the resize step.
    const Step steps[] = {
        { "the first tick", [] (auto&) {}, 1, 1 },
        { "nothing changed", [] (auto&) {}, 3, 0 },
        { "a disabled stage's mix is not in its snapshot",
          [] (auto& t) { t.setValue (stageId (3, "_mixPercent"), 20.0f); }, 1, 0 },
        { "a stage switched on", [] (auto& t) { t.enableStage (2, 6); }, 2, 1 },
        { "its mix alone", [] (auto& t) { t.setValue (stageId (2, "_mixPercent"), 50.0f); }, 1, 1 },
        { "the focus moves every nominal frequency", [] (auto& t) { t.setValue (OrvaneParamIDs::focusHz, 2000.0f); }, 1,
          1 },
        { "a resize rebuilds at the next tick, not at once",
          [] (auto& t)
          {
              // Four builds so far: the first tick, the stage switched on, its mix and the focus.
              // The resize must leave that total alone until the tick that follows the action.
              t.graph->setSize (900, 300);
              EXPECT_EQ (t.staticBuilds(), 4);
          },
          1, 1 },
        { "a new prepare brings a new rate",
          [] (auto& t)
          {
              // In JUCE, prepareToPlay does not store the rate that getSampleRate reports; a host
              // sets it through this call first, and so must a test that plays the host.
              t.processor->setRateAndBufferSizeDetails (96000.0, 512);
              t.processor->prepareToPlay (96000.0, 512);
          },
          1, 1 },
        { "a gain that is not a number counts as a change at every tick",
          [] (auto& t) { t.storeRaw (stageId (2, "_gainDb"), kNaN); }, 3, 3 },
        { "switched off again", [] (auto& t) { t.storeRaw (stageId (2, "_enabled"), 0.0f); }, 2, 1 },
    };
    // A running total of the builds, so a surplus build shows at the step that caused it and not
    // just at the end.
    int expected = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.action (*this);
        tick (*graph, step.ticks);
        expected += step.builds;
        EXPECT_EQ (staticBuilds(), expected);
    }
    // A stage that is off has no curve of its own, but the composite is still there: with all
    // stages off it is the flat 0 dB line.
    EXPECT_TRUE (inside (*graph).stagePaths()[1].isEmpty());
    EXPECT_FALSE (inside (*graph).compositePath().isEmpty());
}

TEST_F (ResponseGraph, EachTickDerivesTheStageValuesWithTheirFallbacks)
{
    setValue (OrvaneParamIDs::focusHz, 500.0f);
    setValue (OrvaneParamIDs::spread, 2.0f);
    enableStage (1, 6, 1.0f); // a peak two octaves above the focus
    setValue (stageId (1, "_gainDb"), -9.0f);
    enableStage (2, 0, -1.0f);
    setValue (stageId (2, "_gainDb"), 12.0f); // a low pass has no gain to show
    enableStage (3, 7, 2.5f);                 // a comb at 16 kHz: its range stops at a quarter of the rate
    setValue (stageId (3, "_modDepthHz"), 4000.0f);
    // Halves the comb's depth of 4000 Hz, so its motion spans 14000 to 18000 Hz around 16000. Both
    // ends lie above the comb's ceiling of 12000 Hz, which is why low and high come out equal
    // below.
    setValue (OrvaneParamIDs::globalMotionIntensityPercent, 50.0f);
    setValue (stageId (4, "_gainDb"), 6.0f); // disabled: default snapshot but for frequency and rate
    tick (*graph);

    EXPECT_FLOAT_EQ (inside (*graph).view (0).frequencyHz, 2000.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (1).frequencyHz, 125.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (0).nodeGainDb, -9.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (1).nodeGainDb, 0.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (2).motionRangeLowHz, 12000.0f); // 16000 - 2000, then the comb's ceiling
    EXPECT_FLOAT_EQ (inside (*graph).view (2).motionRangeHighHz, 12000.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (0).motionRangeLowHz, 2000.0f); // no depth: the range is the stage itself
    EXPECT_FLOAT_EQ (inside (*graph).view (0).motionRangeHighHz, 2000.0f);
    EXPECT_TRUE (inside (*graph).view (2).motionMovesStage);
    EXPECT_FALSE (inside (*graph).view (0).motionMovesStage);
    EXPECT_TRUE (inside (*graph).view (2).animated);

    // Fields not filled in here stay at their defaults, so the 6 dB written to the disabled stage
    // 4 must not appear in its snapshot. That keeps edits to a disabled stage from causing a
    // static build.
    Graph::Snapshot disabled;
    disabled.frequencyHz = inside (*graph).view (3).frequencyHz;
    disabled.sampleRate = kSampleRate;
    EXPECT_FALSE (inside (*graph).stageSnapshots()[3] != disabled);
    EXPECT_EQ (inside (*graph).stageSnapshots()[0].filterType, 6);
    EXPECT_FLOAT_EQ (inside (*graph).stageSnapshots()[0].gainDb, -9.0f);

    // Unusable values fall back: focus 1000 Hz (the raw value kept for the focus line),
    // spread 1, the default octave offset, a gain beyond the range shown at its limit.
    storeRaw (OrvaneParamIDs::focusHz, kNaN);
    // Raw stores are needed from here on, because setValue goes through the parameter's range and
    // these values would not survive it.
    storeRaw (OrvaneParamIDs::spread, 0.0f);
    storeRaw (stageId (1, "_octaveOffset"), std::numeric_limits<float>::infinity());
    storeRaw (stageId (1, "_gainDb"), 40.0f);
    tick (*graph);
    EXPECT_TRUE (std::isnan (inside (*graph).currentFocusHz()));
    // With focus 1000 and spread 1 in place, stage 1 shows its default offset alone. Stage 2 keeps
    // its own offset of -1, which gives 1000 / 2 = 500 Hz on the next line.
    EXPECT_FLOAT_EQ (inside (*graph).view (0).frequencyHz, 1000.0f * std::exp2 (OrvaneChain::kDefaultOctaveOffset));
    EXPECT_FLOAT_EQ (inside (*graph).view (1).frequencyHz, 500.0f);
    EXPECT_FLOAT_EQ (inside (*graph).view (0).nodeGainDb, 24.0f);
    EXPECT_FLOAT_EQ (inside (*graph).stageSnapshots()[0].gainDb,
                     40.0f); // the model clamps, the snapshot holds the raw value
}

TEST_F (ResponseGraph, MotionAndSidechainFlagsFollowScopesAndTheSelectedStage)
{
    // Stage 1 stays without any motion, as the still case beside the three that move: stage 2 by
    // Motion 2, stage 3 by a gain target, stage 4 by the sidechain.
    enableStage (1, 0);
    enableStage (2, 0);
    setValue (stageId (2, "_m2Enabled"), 1.0f);
    setValue (stageId (2, "_m2FrequencyDepthHz"), 200.0f);
    setValue (stageId (3, "_enabled"), 1.0f);
    setValue (stageId (3, "_motionTarget"), 4.0f); // gain, moved by its amount
    setValue (stageId (3, "_motionAmount"), 0.5f);
    setValue (OrvaneParamIDs::sidechainEnabled, 1.0f);
    setValue (OrvaneParamIDs::stagePrefixed ("stageSidechainEnabled", 4), 1.0f);
    setValue (stageId (4, "_enabled"), 1.0f);
    tick (*graph);

    EXPECT_FALSE (inside (*graph).view (0).animated);
    EXPECT_TRUE (inside (*graph).view (1).m2FrequencyActive);
    EXPECT_TRUE (inside (*graph).view (1).animated);
    EXPECT_TRUE (inside (*graph).view (2).motionMovesStage);
    EXPECT_TRUE (inside (*graph).view (3).animated); // the sidechain, at its default depth of 25 %
    EXPECT_FALSE (graph->isM2ViewActive());          // stage 1 is selected and has no Motion 2
    // The argument is an index, so this selects stage 2, the one with Motion 2.
    graph->setSelectedStage (1);
    tick (*graph);
    EXPECT_TRUE (graph->isM2ViewActive());

    // Motion 1's scope is the engine's: a global depth counts only once a block ran with it.
    setValue (OrvaneParamIDs::modScope, 1.0f);
    // This tick comes before any block, so the parameters hold the global scope while the engine
    // does not yet. Stage 1, still until now, must stay still here and take the 300 Hz as its own
    // depth after the next block.
    setValue (OrvaneParamIDs::globalModDepthHz, 300.0f);
    tick (*graph);
    EXPECT_FALSE (inside (*graph).view (0).motionMovesStage);
    renderBlocks (1);
    tick (*graph);
    EXPECT_TRUE (inside (*graph).view (0).motionMovesStage);
    EXPECT_FLOAT_EQ (inside (*graph).view (0).motionDepthHz, 300.0f);
}

TEST_F (ResponseGraph, AllPassBandLiesBetweenTheQuarterAndThreeQuarterPhasePoints)
{
    enableStage (1, 9);
    setValue (stageId (1, "_resonance"), 0.3f);
    tick (*graph);
    const float fc = inside (*graph).view (0).frequencyHz;
    const float low = inside (*graph).view (0).allPassBandLowHz, high = inside (*graph).view (0).allPassBandHighHz;
    ASSERT_LT (low, fc);
    ASSERT_GT (high, fc);
    // A second-order all-pass turns the phase from 0 down to -2 pi and passes -pi at the stage's
    // frequency. std::arg folds the result into -pi to pi, so the upper point at -3 pi / 2 reads
    // as +pi / 2.
    const auto phaseAt = [&] (float f)
    { return std::arg (FilterResponseModel::detail::computeAllPassComplexResponse (fc, 0.3f, kSampleRate, f)); };
    EXPECT_NEAR (phaseAt (low), -0.5 * juce::MathConstants<double>::pi, 0.01);
    EXPECT_NEAR (phaseAt (high), 0.5 * juce::MathConstants<double>::pi, 0.01); // -3 pi / 2, wrapped

    // A high Q narrows the band around the stage; a change of type leaves the last band.
    setValue (stageId (1, "_resonance"), 20.0f);
    tick (*graph);
    EXPECT_LT (inside (*graph).view (0).allPassBandLowHz, fc);
    EXPECT_GT (inside (*graph).view (0).allPassBandHighHz, fc);
    // The two points lie about fc / Q apart. At a Q of 20 that is 5 % of the frequency, a ratio of
    // about 1.05, so the limit of 1.06 leaves little slack.
    EXPECT_LT (inside (*graph).view (0).allPassBandHighHz / inside (*graph).view (0).allPassBandLowHz, 1.06f);
    const float narrowLow = inside (*graph).view (0).allPassBandLowHz;
    setValue (stageId (1, "_filterMode"), 0.0f);
    // The resonance changes along with the type so that a band computed afresh would be much
    // wider. Finding the old edge unchanged proves that none was computed; code that reads the
    // band has to check the filter type first.
    setValue (stageId (1, "_resonance"), 1.0f);
    tick (*graph);
    EXPECT_EQ (inside (*graph).view (0).allPassBandLowHz, narrowLow);
}

TEST_F (ResponseGraph, LiveCurvesFollowTheEngineAndAreRebuiltOnlyWhenTheirSnapshotChanges)
{
    openFeeds();
    enableStage (1, 6);
    setValue (stageId (1, "_gainDb"), 12.0f);
    setValue (stageId (1, "_modDepthHz"), 400.0f);
    setValue (stageId (1, "_modRateHz"), 10.0f);
    enableStage (2, 1);
    setValue (stageId (2, "_motionTarget"), 4.0f);
    setValue (stageId (2, "_motionAmount"), 0.8f);
    enableStage (3, 0); // nothing moves it
    // The live records come from the engine, so blocks have to run before the tick can copy a live
    // frequency or gain into the views.
    renderBlocks (4);
    tick (*graph);

    ASSERT_TRUE (inside (*graph).view (0).liveValid);
    EXPECT_TRUE (inside (*graph).livePathValid());
    EXPECT_EQ (inside (*graph).livePathStage(), 0);
    EXPECT_FLOAT_EQ (inside (*graph).livePathSnapshot().frequencyHz, inside (*graph).view (0).liveFrequencyHz);
    EXPECT_TRUE (inside (*graph).view (0).livePathValid);
    EXPECT_TRUE (inside (*graph).view (1).livePathValid);
    EXPECT_FALSE (inside (*graph).view (2).livePathValid);
    EXPECT_FALSE (inside (*graph).m2LivePathValid());
    // The selected stage's curve is its curve among the stages', as built on its own; the
    // full paths are built when a paint without shortcuts draws them.
    juce::Path drawn, full;
    // A fresh cache builds the expected path from the same snapshot and plot area. The paths are
    // compared for exact equality, so the graph must use the same thinning tolerance and may not
    // shift or reuse older points.
    ResponseCurveCache().buildDrawnStageCurve (inside (*graph).livePathSnapshot(), graph->getPlotArea(),
                                               ResponseGraphPainter::kThinningTolerance, drawn);
    ResponseCurveCache().buildStageCurve (inside (*graph).livePathSnapshot(), graph->getPlotArea(), full);
    EXPECT_TRUE (inside (*graph).drawnLivePath() == drawn);
    EXPECT_TRUE (inside (*graph).drawnStageLivePaths()[0] == drawn);
    EXPECT_TRUE (inside (*graph).livePath().isEmpty());
    // The flag holds for this one snapshot. Painting with it set is what fills the full paths,
    // which were still empty on the line before; left on, it would change what later paints do.
    graph->paintWithoutShortcuts = true;
    snapshot (*graph);
    graph->paintWithoutShortcuts = false;
    EXPECT_TRUE (inside (*graph).livePath() == full);
    EXPECT_TRUE (inside (*graph).stageLivePaths()[0] == full);
    // A gain motion: the curve follows the modulated gain at the record's frequency.
    EXPECT_FLOAT_EQ (inside (*graph).stageLiveSnapshots()[1].gainDb, inside (*graph).view (1).liveGainDb);
    EXPECT_FLOAT_EQ (inside (*graph).stageLiveSnapshots()[1].frequencyHz, inside (*graph).view (1).liveFrequencyHz);

    // Records that did not change cost no curve.
    const int built = curveBuilds();
    // No block runs between these ticks, so the engine's records stay the same and no snapshot
    // differs.
    tick (*graph, 3);
    EXPECT_EQ (curveBuilds(), built);

    renderBlocks (2);
    tick (*graph);
    EXPECT_GT (curveBuilds(), built);

    // A drag holds every live value and curve still.
    inside (*graph).drag().dragging = true;
    const auto held = inside (*graph).view (0).liveFrequencyHz;
    const int heldBuilds = curveBuilds();
    renderBlocks (4);
    tick (*graph, 2);
    EXPECT_EQ (inside (*graph).view (0).liveFrequencyHz, held);
    EXPECT_EQ (curveBuilds(), heldBuilds);
    inside (*graph).drag().dragging = false;

    // A stage switched off drops its curves at the next tick.
    setValue (stageId (1, "_enabled"), 0.0f);
    renderBlocks (1);
    tick (*graph);
    EXPECT_FALSE (inside (*graph).view (0).liveValid);
    EXPECT_FALSE (inside (*graph).livePathValid());
    // Minus one stands for no stage, so a later selection of stage 1 cannot be mistaken for a
    // curve that is already there.
    EXPECT_EQ (inside (*graph).livePathStage(), -1);
    EXPECT_FALSE (inside (*graph).view (0).livePathValid);
}

TEST_F (ResponseGraph, SelectedStageUnderMotion2GetsItsOwnCurveAtTheMotion2Frequency)
{
    openFeeds();
    enableStage (1, 6);
    setValue (stageId (1, "_gainDb"), 6.0f);
    setValue (stageId (1, "_m2Enabled"), 1.0f);
    setValue (stageId (1, "_m2FrequencyDepthHz"), 500.0f);
    setValue (stageId (1, "_m2RateHz"), 5.0f);
    renderBlocks (8);
    tick (*graph);

    EXPECT_TRUE (inside (*graph).m2LivePathValid());
    EXPECT_EQ (inside (*graph).m2LivePathStage(), 0);
    EXPECT_FLOAT_EQ (inside (*graph).m2LivePathSnapshot().frequencyHz, inside (*graph).view (0).liveM2FrequencyHz);
    EXPECT_FLOAT_EQ (inside (*graph).m2LivePathSnapshot().gainDb, 6.0f); // the parameter's, not the record's
    EXPECT_FALSE (inside (*graph).livePathValid());                      // Motion 1 does not move it
    // The stage's entry among all moved stages counts either motion, while the selected stage's
    // livePath counts Motion 1 alone. That is why one is valid here and the other is not.
    EXPECT_TRUE (inside (*graph).view (0).livePathValid);
}

//==============================================================================
TEST (ResponseGraphSpectrum, FloorBeforeTheFirstPrepare)
{
    // No prepareToPlay is called, so there is no rate to read: the graph falls back to 44100 Hz
    // and shows the floor of -96 dB in each bin.
    TheOrvaneAudioProcessor unprepared;
    Graph graph (unprepared);
    graph.setBounds (kGraphBounds.withZeroOrigin());
    tick (graph);

    EXPECT_EQ (inside (graph).spectrumSampleRate(), 44100.0);
    for (float v : inside (graph).spectrumDb())
        ASSERT_EQ (v, -96.0f);
    // Along the bottom edge of the plot.
    EXPECT_FLOAT_EQ (inside (graph).spectrumLinePath().getBounds().getY(), graph.getPlotArea().getBottom());
}

TEST_F (ResponseGraph, SpectraAreCombinedByPowerAndShowTheFloorWhileAResetIsPending)
{
    openFeeds();
    renderBlocks (1); // serves the reset that prepare asked for
    struct Case
    {
        float leftDb, rightDb, combinedDb;
    };
    // The combined level is the mean of the two powers, turned back into dB and held at -96 or
    // above. For 0 and -40 dB that is (1 + 0.0001) / 2 = 0.50005, or about -3.01 dB, whereas a
    // mean of the dB values would give -20.
    const Case cases[] = {
        { -20.0f, -20.0f, -20.0f },
        { -20.0f, -100.0f, -20.0f - 10.0f * std::log10 (2.0f) },
        { -95.0f, -100.0f, -96.0f }, // about -98 dB, at the floor
        { -96.0f, -96.0f, -96.0f },  // at the floor: no energy
        { 0.0f, -40.0f, 10.0f * std::log10 ((1.0f + 1.0e-4f) / 2.0f) },
    };
    auto& analyzer = processor->getAnalyzer();
    for (const auto& c : cases)
    {
        // Fills the whole channel with one level and publishes it without any audio, so a single
        // bin is enough to check the result.
        analyzer.leftSpectrum.fillSmoothed (c.leftDb);
        analyzer.leftSpectrum.publish();
        analyzer.rightSpectrum.fillSmoothed (c.rightDb);
        analyzer.rightSpectrum.publish();
        tick (*graph);
        EXPECT_NEAR (inside (*graph).spectrumDb()[100], c.combinedDb, 1e-4) << c.leftDb << " / " << c.rightDb;
    }

    analyzer.requestReset();
    tick (*graph);
    // While the reset is pending the two channels read -100 dB and the combined spectrum its own
    // floor of -96, although the last published spectra held higher levels.
    EXPECT_EQ (inside (*graph).spectrumLeftDb()[7], -100.0f);
    EXPECT_EQ (inside (*graph).spectrumRightDb()[900], -100.0f);
    EXPECT_EQ (inside (*graph).spectrumDb()[100], -96.0f);

    // Served at the next block: the published spectra show again.
    renderBlocks (1);
    analyzer.leftSpectrum.fillSmoothed (-30.0f);
    analyzer.leftSpectrum.publish();
    tick (*graph);
    EXPECT_EQ (inside (*graph).spectrumLeftDb()[7], -30.0f);
}

// The analyzer publishes from another thread while the graph copies: a copy is whole
// (one publication's values) or the last whole one, never a mix of two.
TEST (ResponseGraphSpectrum, ConcurrentWriterNeverShowsATornSpectrum)
{
    TheOrvaneAudioProcessor processor;
    Graph graph (processor);
    graph.setBounds (kGraphBounds.withZeroOrigin());
    auto& analyzer = processor.getAnalyzer();

    std::atomic<bool> stop { false };
    std::thread writer (
        [&]
        {
            // Each publication is one level throughout, -20 or -60 dB in turn, so a copy that
            // mixes two of them gives itself away by a bin that differs from the first one.
            for (int i = 0; ! stop.load(); ++i)
                for (auto* spectrum : { &analyzer.leftSpectrum, &analyzer.rightSpectrum })
                {
                    spectrum->fillSmoothed (i % 2 == 0 ? -20.0f : -60.0f);
                    spectrum->publish();
                }
        });

    int torn = 0;
    for (int t = 0; t < 300; ++t)
    {
        graph.tick();
        // Each channel is checked against its own first bin. The two may come from different
        // publications, as they are published one after the other.
        for (const auto* channel : { &inside (graph).spectrumLeftDb(), &inside (graph).spectrumRightDb() })
        {
            const float first = channel->front();
            for (float v : *channel)
                torn += v != first ? 1 : 0;
        }
    }
    // The flag has to be set before the join, or the writer would never end. The loop above counts
    // and does not assert, because leaving the test with the thread still joinable would end the
    // whole program.
    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
}

//==============================================================================
TEST_F (ResponseGraph, ScreenshotsOfInitAndOfEightMixedStages)
{
    openFeeds();
    renderBlocks (16);
    tick (*graph);
    juce::Image init;
    writeScreenshot (*graph, "response-graph-init", &init);
    // Init switches every stage off: the composite is the flat 0 dB line across the plot.
    const int zeroDbRow = (int) std::lround (graph->getPlotArea().getCentreY());
    EXPECT_GT (init.getPixelAt (600, zeroDbRow).getBrightness(), 0.6f);
    // This pixel lies outside the plot, which starts at (14, 12), so it must show the bare
    // background.
    EXPECT_TRUE (coloursNear (init.getPixelAt (2, 2), OrvanePalette::background));

    GraphTestScenes::setEightMixedStages ([this] (const juce::String& id, float v) { setValue (id, v); });
    renderBlocks (16, 0.5f);
    tick (*graph);
    juce::Image mixed;
    writeScreenshot (*graph, "response-graph-eight-stages", &mixed);
    for (int n = 0; n < 8; ++n)
        EXPECT_FALSE (inside (*graph).stagePaths()[(size_t) n].isEmpty()) << n;
    // Stage 2 is one that this scene moves, so after the blocks it must have a live curve as well
    // as its static one.
    EXPECT_TRUE (inside (*graph).view (1).livePathValid);
}

namespace
{
// Compares the rows byte by byte and leaves out any padding at their ends. Both images need the
// same pixel format, since the length comes from the first one's stride; images of different sizes
// count as different.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (da.pixelStride * a.getWidth())) != 0)
            return false;
    return true;
}
} // namespace

// A tick repaints only when something drawn changed, and a tick that leaves the picture
// is one whose paint would draw exactly the picture already shown.
TEST_F (ResponseGraph, TicksRepaintOnlyWhenWhatIsDrawnChanged)
{
    openFeeds();
    // If the reset were served during a later step, the spectrum could change there and add a
    // repaint which that step does not expect.
    renderBlocks (1, 0.0f); // serves the analyzer's reset
    struct Step
    {
        const char* name;
        std::function<void (ResponseGraph&)> action;
        int ticks;
        int repaints;
    };
    // As in the table of static builds, each step goes on from the last. Steps with more ticks
    // than repaints also prove that the graph settles: the first tick takes the change up and the
    // rest find nothing new.
    const Step steps[] = {
        { "the first tick", [] (auto&) {}, 1, 1 },
        { "Init in silence", [] (auto& t) { t.renderBlocks (2, 0.0f); }, 4, 0 },
        { "a stage switched on", [] (auto& t) { t.enableStage (2, 6); }, 2, 1 },
        { "the focus moved", [] (auto& t) { t.setValue (OrvaneParamIDs::focusHz, 300.0f); }, 1, 1 },
        { "a new spectrum",
          [] (auto& t)
          {
              t.processor->getAnalyzer().leftSpectrum.fillSmoothed (-30.0f);
              t.processor->getAnalyzer().leftSpectrum.publish();
          },
          2, 1 },
        { "a moving stage's live record",
          [] (auto& t)
          {
              t.setValue (stageId (2, "_modDepthHz"), 400.0f);
              t.setValue (stageId (2, "_modRateHz"), 5.0f);
              // The block is silent so that the step is about the stage's record and not about new
              // sound in the spectrum.
              t.renderBlocks (1, 0.0f);
          },
          1, 1 },
        { "the record moved again", [] (auto& t) { t.renderBlocks (1, 0.0f); }, 1, 1 },
        { "the record held still", [] (auto&) {}, 3, 0 },
        { "a resize", [] (auto& t) { t.graph->setSize (900, 300); }, 2, 1 },
        { "the motion stopped",
          [] (auto& t)
          {
              t.setValue (stageId (2, "_modDepthHz"), 0.0f);
              t.renderBlocks (2, 0.0f);
          },
          3, 1 },
    };

    juce::Image shown;
    int expected = 0;
    // Each tick is followed by a full snapshot, whether it asked for a repaint or not. After a
    // repaint that snapshot becomes the picture on screen; without one it must equal the last
    // picture, or a change was missed. The first step has to repaint, since until then there is no
    // picture to compare with.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.action (*this);
        for (int i = 0; i < step.ticks; ++i)
        {
            const int before = graph->getTickRepaints();
            tick (*graph);
            auto picture = snapshot (*graph);
            if (graph->getTickRepaints() > before)
                shown = picture;
            else
                EXPECT_TRUE (samePixels (picture, shown)) << "tick " << i << " left a picture that is out of date";
        }
        expected += step.repaints;
        // Catches the opposite mistake: a repaint too many leaves the pictures right and would
        // pass the comparison above, but it raises the total.
        EXPECT_EQ (graph->getTickRepaints(), expected);
    }
}
