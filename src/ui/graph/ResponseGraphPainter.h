#pragma once

#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/LayerPicture.h"
#include "ui/graph/SpectrumPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class OrvaneResponseGraphComponent;

// Where the layers that move with the audio lie in the graph (the spectrum, the live
// curves, the live ticks, the stereo-skew markers and the vowel readout): for each band
// of kBandWidth pixel columns, the rows from the highest to the lowest pixel any of them
// may touch (a band holding none has top > bottom). A tick in which only these moved
// repaints, band by band, what they cover before and after instead of the whole graph.
struct ResponseGraphLiveArea
{
    static constexpr int kBandWidth = 16;
    std::vector<float> top, bottom;

    void reset (int componentWidth);
    void addRect (juce::Rectangle<float> area);
    // Every segment of the path, widened by the margin on every side.
    void addPath (const juce::Path& path, float margin);
    // The areas in which two pictures with these live layers can differ: per band the
    // span both cover, joined with the neighbouring bands' where that adds little.
    static juce::RectangleList<int> changedBetween (const ResponseGraphLiveArea& before,
                                                    const ResponseGraphLiveArea& after, int componentHeight);
};

// Draws the response graph from what its timer left in it: background and plot, the
// spectrum, the grid, motion ranges and all-pass bands, the stage, composite and live
// curves, the focus line, live ticks, nodes, stereo-skew markers and the vowel readout.
//
// It keeps what painting alone needs: thinned copies of the static curves (made when
// first drawn after a rebuild), pictures of the layers that change far less often than
// the frame, and the spectrum's pieces with their pictures. Message thread only.
class ResponseGraphPainter
{
public:
    static constexpr int kNumStages = 8;
    using Snapshot = FilterResponseModel::StageResponseSnapshot;
    using Snapshots = std::array<Snapshot, kNumStages>;

    // The curves as they are stroked: copies of the paths without the points a stroke
    // cannot show (within this distance of their neighbours' line).
    static constexpr float kThinningTolerance = 0.05f;

    void paint (juce::Graphics& g, const OrvaneResponseGraphComponent& graph);

    // A static path was built again (stage 0..7, or -1 the composite): its thinned copy
    // is made again when next drawn.
    void pathRebuilt (int stage) noexcept { drawnPathStale[(size_t) (stage + 1)] = true; }

    // The live curves or their validity may have changed (every tick without a drag).
    void liveCurvesMayHaveChanged() noexcept { ++liveCurvesGeneration; }

    // How often the kept pictures of the curves were drawn again.
    int getCurveLayerPaints() const noexcept { return curveLayerPaints; }

    // The spectrum's outline was built again (a new analyzer frame, rate or plot).
    void spectrumChanged (const juce::Path& outline, juce::Rectangle<float> plot)
    {
        spectrum.setOutline (outline, plot);
    }

    // The spectrum's area and outline, inside the plot (the first layer over the panel).
    void drawSpectrum (juce::Graphics& g, const OrvaneResponseGraphComponent& graph);

    // Where the graph's live layers lie as the next paint draws them.
    static void findLiveArea (const OrvaneResponseGraphComponent& graph, ResponseGraphLiveArea& area);

private:
    enum class MotionShown
    {
        none,
        motion1,
        motion2
    };
    // Which motion range and live tick a stage shows: Motion 2's for the selected stage
    // while it shows Motion 2 and Motion 2 moves its frequency, else Motion 1's when
    // Motion 1 has a frequency depth, else none.
    static MotionShown motionShownFor (const OrvaneResponseGraphComponent& graph, int stage) noexcept;

    static void drawGrid (juce::Graphics& g, juce::Rectangle<float> plot);
    static void drawMotionRanges (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                  juce::Rectangle<float> plot);
    static void drawAllPassBands (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                  juce::Rectangle<float> plot);
    // The thinned copy of a stage's path (-1 the composite).
    const juce::Path& thinnedPath (const OrvaneResponseGraphComponent& graph, int stage);
    void drawOtherStageCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph, bool thinned);
    void drawSelectedAndCompositeCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph, bool thinned);
    static void drawLiveCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph, bool thinned);
    static void drawLiveTicks (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                               juce::Rectangle<float> plot);
    static void drawNodes (juce::Graphics& g, const OrvaneResponseGraphComponent& graph);
    static void drawStereoSkewIndicators (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                          juce::Rectangle<float> plot);
    static void drawMotionVowelReadout (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                        juce::Rectangle<float> plot);

    std::array<juce::Path, kNumStages> drawnStagePaths;
    juce::Path drawnCompositePath;
    // The stage paths (index 1 + s) and the composite (index 0) built since their copy.
    std::array<bool, kNumStages + 1> drawnPathStale {};

    // Pictures kept between paints for layers that change far less often than the
    // frame: without a drag, all the static curves (they depend only on the stages'
    // settings); during a drag, the curves of the stages other than the selected one
    // (they hold still while the selected node is dragged) and the live curves, which
    // the drag holds still.
    struct LayerKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        int selected = -1;
        // The other stages' settings, or whatever the live curves were last built from.
        Snapshots snapshots {};
        // The plot the static curves were built for. A paint between a resize and the
        // tick that builds them for the new plot draws the old ones: the picture must
        // be drawn again once they are built.
        juce::Rectangle<float> curvesPlot;
        std::uint64_t generation = 0;
        bool m2View = false;

        bool operator== (const LayerKey& other) const noexcept;
    };
    static LayerKey layerKeyFor (juce::Graphics& g, const OrvaneResponseGraphComponent& graph);
    // Puts a kept picture back, drawing it again first when its key changed.
    void drawKeptLayer (juce::Graphics& g, LayerPicture& picture, LayerKey& pictureKey, const LayerKey& key,
                        const std::function<void (juce::Graphics&)>& drawLayer);
    LayerPicture otherCurvesLayer, liveCurvesLayer, staticCurvesLayer;
    LayerKey otherCurvesKey, liveCurvesKey, staticCurvesKey;
    std::uint64_t liveCurvesGeneration = 0;
    int curveLayerPaints = 0;

    SpectrumPictures spectrum;
};
