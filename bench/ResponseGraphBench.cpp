#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/look/OrvanePalette.h"

#include <array>
#include <cmath>

// The response graph's curves are built on the message thread the host's own
// interface shares, at the default editor size (a plot 1218 x 266 pixels):
// - a full rebuild of the eight stage curves and the composite in the worst case the
//   settings allow, eight combs at 30 Hz with feedback 0.9 (about 18,000 grid points),
//   all moving at once so that every curve and the grid are built again;
// - one Peak stage moving among seven other stages;
// - one tick with eight stages moving (their live curves) and the spectrum;
// - for comparison, the direct evaluation: every stage at every grid point, the
//   composite evaluating all eight again.
namespace
{
using Graph = OrvaneResponseGraphComponent;
using Snapshot = Graph::Snapshot;
using Snapshots = Graph::Snapshots;

const juce::Rectangle<float> kPlot { 14.0f, 12.0f, 1218.0f, 266.0f };

Snapshot stage (int type, float hz, float q = 1.0f, float gainDb = 0.0f)
{
    Snapshot s;
    s.filterType = type;
    s.enabled = true;
    s.frequencyHz = hz;
    s.resonance = q;
    s.gainDb = gainDb;
    s.sampleRate = 48000.0;
    s.combFeedback = 0.9f;
    s.combDamping = 0.2f;
    s.formantVowel = 1.5f;
    s.formantAmount = 1.0f;
    return s;
}

Snapshots eightCombs (float hz, float step)
{
    Snapshots s;
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = stage (7, hz + step * (float) i);
    return s;
}

Snapshots eightMixed()
{
    return { stage (0, 120.0f, 0.7f),         stage (6, 1000.0f, 4.0f, 9.0f),
             stage (3, 2500.0f, 12.0f),       stage (7, 60.0f),
             stage (8, 700.0f, 4.0f),         stage (9, 4000.0f, 3.0f),
             stage (5, 8000.0f, 0.7f, -6.0f), stage (1, 300.0f, 4.0f) };
}

// Every iteration builds from snapshots that all differ from the last ones.
void fullRebuild (benchmark::State& state, float step)
{
    ResponseCurveCache cache;
    std::array<juce::Path, 8> paths;
    juce::Path composite;
    const Snapshots sets[] = { eightCombs (30.0f, step), eightCombs (30.5f, step) };
    cache.buildStaticCurves (sets[1], kPlot, paths, composite);
    size_t i = 0;
    for (auto _ : state)
    {
        cache.buildStaticCurves (sets[i ^= 1], kPlot, paths, composite);
        benchmark::DoNotOptimize (composite.getBounds());
    }
    state.counters["grid_points"] = (double) Graph::buildFrequencyGrid (sets[0], 1218).size();
}

void BM_Graph_FullRebuildEightCombs (benchmark::State& state) { fullRebuild (state, 0.0f); }
BENCHMARK (BM_Graph_FullRebuildEightCombs)->Unit (benchmark::kMillisecond);

// The same with eight different comb frequencies (30 to 37 Hz), so that no two stages'
// work could be shared.
void BM_Graph_FullRebuildEightDistinctCombs (benchmark::State& state) { fullRebuild (state, 1.0f); }
BENCHMARK (BM_Graph_FullRebuildEightDistinctCombs)->Unit (benchmark::kMillisecond);

// A Peak dragged along the axis: its dense points move, so every stage is evaluated
// again on them and every path redrawn.
void BM_Graph_OnePeakMoved (benchmark::State& state)
{
    ResponseCurveCache cache;
    std::array<juce::Path, 8> paths;
    juce::Path composite;
    auto snapshots = eightMixed();
    cache.buildStaticCurves (snapshots, kPlot, paths, composite);
    bool up = false;
    for (auto _ : state)
    {
        snapshots[1].frequencyHz = (up = ! up) ? 1100.0f : 1000.0f;
        cache.buildStaticCurves (snapshots, kPlot, paths, composite);
        benchmark::DoNotOptimize (composite.getBounds());
    }
}
BENCHMARK (BM_Graph_OnePeakMoved)->Unit (benchmark::kMillisecond);

// The straightforward evaluation, for comparison with the cached one above.
void BM_Graph_DirectEvaluationEightCombs (benchmark::State& state)
{
    const auto snapshots = eightCombs (30.0f, 0.0f);
    for (auto _ : state)
    {
        const auto grid = Graph::buildFrequencyGrid (snapshots, 1218);
        for (const auto& s : snapshots)
            benchmark::DoNotOptimize (
                Graph::buildPathFromFrequencies (grid, kPlot, [&s] (double f) { return Graph::stageLevelDb (s, f); }));
        benchmark::DoNotOptimize (Graph::buildPathFromFrequencies (
            grid, kPlot, [&snapshots] (double f) { return Graph::compositeLevelDb (snapshots, f); }));
    }
}
BENCHMARK (BM_Graph_DirectEvaluationEightCombs)->Unit (benchmark::kMillisecond);

//==============================================================================
// The live curves alone: eight stages of mixed types (a comb among them) moving a
// little at every tick, each curve built again as drawn, on the plot of the graph at
// the editor's default size and at its largest (1638 x 794). The "FullGrid" cases
// build them as the full curves and thin those, for comparison.
const juce::Rectangle<float> kLargestPlot { 14.0f, 12.0f, 1638.0f, 794.0f };

void liveCurves (benchmark::State& state, juce::Rectangle<float> plot, bool fullGrid)
{
    ResponseCurveCache cache;
    std::array<juce::Path, 8> full, drawn;
    const auto resting = eightMixed();
    int step = 0;
    for (auto _ : state)
    {
        ++step;
        for (size_t s = 0; s < 8; ++s)
        {
            auto snapshot = resting[s];
            snapshot.frequencyHz *= 1.0f + 0.01f * (float) ((step + (int) s) % 16);
            if (fullGrid)
            {
                cache.buildStageCurve (snapshot, plot, full[s]);
                ResponseCurveCache::thinForDrawing (full[s], 0.05f, drawn[s]);
            }
            else
            {
                cache.buildDrawnStageCurve (snapshot, plot, 0.05f, drawn[s]);
            }
        }
        benchmark::DoNotOptimize (drawn[7].getBounds());
    }
    state.counters["evaluations_per_tick"] = (double) cache.getCounters().pointEvaluations / (double) step;
}

void BM_Graph_LiveCurvesEightStagesDefault (benchmark::State& state) { liveCurves (state, kPlot, false); }
BENCHMARK (BM_Graph_LiveCurvesEightStagesDefault)->Unit (benchmark::kMillisecond);
void BM_Graph_LiveCurvesEightStagesLargest (benchmark::State& state) { liveCurves (state, kLargestPlot, false); }
BENCHMARK (BM_Graph_LiveCurvesEightStagesLargest)->Unit (benchmark::kMillisecond);
void BM_Graph_LiveCurvesEightStagesFullGridLargest (benchmark::State& state) { liveCurves (state, kLargestPlot, true); }
BENCHMARK (BM_Graph_LiveCurvesEightStagesFullGridLargest)->Unit (benchmark::kMillisecond);

//==============================================================================
// A prepared processor with eight enabled stages under Motion 1, its spectra
// published, and the graph ticked by hand at the default editor size.
struct TickRig
{
    TheOrvaneAudioProcessor processor;
    std::unique_ptr<Graph> graph;

    explicit TickRig (bool combs, juce::Rectangle<int> bounds = { 1246, 290 })
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        const int types[] = { 0, 6, 3, 7, 8, 9, 5, 1 };
        for (int n = 1; n <= 8; ++n)
        {
            set (OrvaneParamIDs::stageParam (n, "_enabled"), 1.0f);
            set (OrvaneParamIDs::stageParam (n, "_filterMode"), combs ? 7.0f : (float) types[n - 1]);
            set (OrvaneParamIDs::stageParam (n, "_octaveOffset"), combs ? -5.0f : (float) n - 5.0f);
            set (OrvaneParamIDs::stageParam (n, "_modDepthHz"), combs ? 10.0f : 200.0f);
            set (OrvaneParamIDs::stageParam (n, "_gainDb"), 6.0f);
        }

        // The analyzer made before the blocks, so that they serve its first reset and
        // feed it (made later, it would show its floor until the next block).
        processor.getAnalyzer();
        ProcessorProbe (processor).analysisActive = true;
        ProcessorProbe (processor).chain.stageLiveStatesWanted = true;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random noise (7);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.2f * (noise.nextFloat() - 0.5f));
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
            processor.processBlock (buffer, midi);

        graph = std::make_unique<Graph> (processor);
        graph->setBounds (bounds);
        graph->tick();
    }

    void set (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // What the engine's next block would publish: every stage a little elsewhere.
    void moveLiveRecords (int step)
    {
        for (size_t s = 0; s < 8; ++s)
        {
            auto& record = ProcessorProbe (processor).chain.stageLiveStates[s];
            const float factor = 1.0f + 0.01f * (float) ((step + (int) s) % 16);
            const float hz = inside (*graph).view (s).frequencyHz * factor;
            record.frequencyHz.store (hz, std::memory_order_relaxed);
            record.leftFrequencyHz.store (hz, std::memory_order_relaxed);
            record.rightFrequencyHz.store (hz, std::memory_order_relaxed);
        }
        // A frame of noise on each side, so the spectra are as jagged as the ones shown
        // while audio plays (a flat one would flatter the spectrum's path and stroke).
        for (auto* spectrum : { &processor.getAnalyzer().leftSpectrum, &processor.getAnalyzer().rightSpectrum })
        {
            for (auto& sample : noiseFrame)
                sample = 0.2f * (spectrumNoise.nextFloat() - 0.5f);
            spectrum->pushSamples (noiseFrame.data(), (int) noiseFrame.size());
            spectrum->publish();
        }
    }

    juce::Random spectrumNoise { 11 };
    std::array<float, KavrinAnalyzer::kFftSize> noiseFrame {};
};

void tickWithMovingStages (benchmark::State& state, bool combs)
{
    TickRig rig (combs);
    int step = 0;
    for (auto _ : state)
    {
        rig.moveLiveRecords (++step);
        rig.graph->tick();
        benchmark::DoNotOptimize (inside (*rig.graph).spectrumLinePath().getBounds());
    }
    if (! inside (*rig.graph).view (7).livePathValid)
        state.SkipWithError ("the stages' live curves were not built");
}

void BM_Graph_TickEightMovingStages (benchmark::State& state) { tickWithMovingStages (state, false); }
BENCHMARK (BM_Graph_TickEightMovingStages)->Unit (benchmark::kMillisecond);

void BM_Graph_TickEightMovingCombs (benchmark::State& state) { tickWithMovingStages (state, true); }
BENCHMARK (BM_Graph_TickEightMovingCombs)->Unit (benchmark::kMillisecond);

//==============================================================================
// Painting, with the software renderer the editor's window uses on this platform, into
// an image the size of the graph in the editor at its default size (1246 x 290).
juce::Image paintTarget() { return juce::Image (juce::Image::RGB, 1246, 290, true, juce::SoftwareImageType()); }

// A whole frame with eight stages of mixed types, their eight live curves and both
// spectra, as every 33 ms tick repaints it.
void BM_Graph_PaintEightStagesLiveAndSpectra (benchmark::State& state)
{
    TickRig rig (false);
    rig.moveLiveRecords (1);
    rig.graph->tick();
    auto image = paintTarget();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.graph->paintEntireComponent (g, true);
    }
    state.counters["layer_paints"] = rig.graph->getCurveLayerPaints();
    int live = 0;
    for (const auto& view : inside (*rig.graph).views())
        live += view.livePathValid ? 1 : 0;
    if (live != 8)
        state.SkipWithError ("not every stage has its live curve");
}
BENCHMARK (BM_Graph_PaintEightStagesLiveAndSpectra)->Unit (benchmark::kMillisecond);

// The same frames while the live records and spectra move every tick, so nothing painted
// can be kept from one frame to the next but what the static curves are.
void BM_Graph_TickAndPaintEightMovingStages (benchmark::State& state)
{
    TickRig rig (false);
    auto image = paintTarget();
    int step = 0;
    for (auto _ : state)
    {
        rig.moveLiveRecords (++step);
        rig.graph->tick();
        juce::Graphics g (image);
        rig.graph->paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_Graph_TickAndPaintEightMovingStages)->Unit (benchmark::kMillisecond);

// The spectrum's area and outline alone, as the graph is in the editor at its default
// size and at its largest (1666 x 818), over a new frame of noise at every tick, so
// that nothing of it could be kept from one frame to the next.
void paintSpectrumAlone (benchmark::State& state, juce::Rectangle<int> bounds)
{
    TickRig rig (false, bounds);
    // The pixel format of the editor's window on this platform.
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
    int step = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.moveLiveRecords (++step);
        rig.graph->tick();
        juce::Graphics g (image);
        g.fillAll (OrvanePalette::panel);
        state.ResumeTiming();
        inside (*rig.graph).drawSpectrum (g);
    }
    // A spectrum at its floor (a reset never served) would be a flat line, cheap to draw.
    const auto outline = inside (*rig.graph).spectrumLinePath().getBounds();
    if (outline.getY() > rig.graph->getPlotArea().getBottom() - 20.0f || outline.getHeight() < 10.0f)
        state.SkipWithError ("the spectrum is not jagged");
}

void BM_Graph_PaintSpectrumDefaultSize (benchmark::State& state) { paintSpectrumAlone (state, { 1246, 290 }); }
BENCHMARK (BM_Graph_PaintSpectrumDefaultSize)->Unit (benchmark::kMillisecond);

void BM_Graph_PaintSpectrumLargestSize (benchmark::State& state) { paintSpectrumAlone (state, { 1666, 818 }); }
BENCHMARK (BM_Graph_PaintSpectrumLargestSize)->Unit (benchmark::kMillisecond);

// A pointer that presses, drags and releases on a component, sent straight to its handlers.
struct EditorMouse
{
    juce::Component& target;
    juce::Point<float> downAt, last;

    juce::MouseEvent event (juce::Point<float> at, bool down) const
    {
        const auto now = juce::Time::getCurrentTime();
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &target,
                 &target,
                 now,
                 downAt,
                 now,
                 1,
                 at != downAt };
    }
    void press (juce::Point<float> at) { target.mouseDown (event (downAt = last = at, true)); }
    void dragTo (juce::Point<float> at) { target.mouseDrag (event (last = at, true)); }
    void release() { target.mouseUp (event (last, true)); }
};

// One 16 ms tick of a node drag: the dragged Peak's octave offset moves, the static
// curves are rebuilt for it, and the whole graph is painted.
void BM_Graph_DragTickOneStageMoving (benchmark::State& state)
{
    TickRig rig (false);
    rig.moveLiveRecords (1);
    rig.graph->tick();
    const auto centre = rig.graph->getNodeCentre (1);
    EditorMouse mouse { *rig.graph, {}, {} };
    mouse.press (centre);
    auto image = paintTarget();
    int step = 0;
    for (auto _ : state)
    {
        ++step;
        mouse.dragTo (centre + juce::Point<float> ((float) (10 + step % 40), 0.0f));
        rig.graph->tick();
        juce::Graphics g (image);
        rig.graph->paintEntireComponent (g, true);
    }
    mouse.release();
    if (rig.graph->getBuildCounters().staticBuilds < step)
        state.SkipWithError ("the drag did not rebuild the curves at every tick");
}
BENCHMARK (BM_Graph_DragTickOneStageMoving)->Unit (benchmark::kMillisecond);
} // namespace
