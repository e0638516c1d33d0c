#pragma once

#include "ui/graph/OrvaneResponseGraphComponent.h"

// Reaches what the response graph's timer derived, from the tests and benchmarks:
// the stage views, the curves with the keys they were built for, the spectrum, the
// selection and the node drag. A test may also write a view or the selection, to
// set up a scene without the parameters behind it.
class ResponseGraphProbe
{
public:
    using Graph = OrvaneResponseGraphComponent;
    using Paths = std::array<juce::Path, Graph::kNumStages>;
    using Spectrum = std::array<float, Graph::kSpectrumBins>;

    explicit ResponseGraphProbe (Graph& graphToProbe)
        : graph (graphToProbe)
    {
    }

    std::array<ResponseGraphStageView, Graph::kNumStages>& views() const { return graph.stageViews; }
    ResponseGraphStageView& view (int stageIndex) const { return graph.stageViews[(size_t) stageIndex]; }
    int& selectedStage() const { return graph.selectedStage; }
    int hoveredNode() const { return graph.hoveredNode; }
    float currentFocusHz() const { return graph.currentFocusHz; }
    ResponseGraphNodeDrag& drag() const { return graph.drag; }

    // The static curves and the settings they were built from.
    const Paths& stagePaths() const { return graph.stagePaths; }
    const juce::Path& compositePath() const { return graph.compositePath; }
    const Graph::Snapshots& stageSnapshots() const { return graph.stageSnapshots; }

    // The selected stage's live curves (Motion 1, and Motion 2 alone) and every moved stage's.
    const juce::Path& livePath() const { return graph.livePath; }
    bool livePathValid() const { return graph.livePathValid; }
    int livePathStage() const { return graph.livePathStage; }
    const Graph::Snapshot& livePathSnapshot() const { return graph.livePathSnapshot; }
    bool m2LivePathValid() const { return graph.m2LivePathValid; }
    int m2LivePathStage() const { return graph.m2LivePathStage; }
    const Graph::Snapshot& m2LivePathSnapshot() const { return graph.m2LivePathSnapshot; }
    const Paths& stageLivePaths() const { return graph.stageLivePaths; }
    // The live curves as drawn (the full paths above are built only to be painted without shortcuts).
    const juce::Path& drawnLivePath() const { return graph.drawnLivePath; }
    const Paths& drawnStageLivePaths() const { return graph.drawnStageLivePaths; }
    const Graph::Snapshots& stageLiveSnapshots() const { return graph.stageLiveSnapshots; }

    const Spectrum& spectrumLeftDb() const { return graph.spectrumLeftDb; }
    const Spectrum& spectrumRightDb() const { return graph.spectrumRightDb; }
    const Spectrum& spectrumDb() const { return graph.spectrumDb; }
    const juce::Path& spectrumLinePath() const { return graph.spectrumLinePath; }
    const juce::Path& drawnSpectrumLinePath() const { return graph.drawnSpectrumLinePath; }
    int spectrumBuilds() const { return graph.spectrumBuilds; }
    // The spectrum's layer alone, as the graph's paint draws it.
    void drawSpectrum (juce::Graphics& g) const { graph.painter.drawSpectrum (g, graph); }
    double spectrumSampleRate() const { return graph.spectrumSampleRate; }

private:
    Graph& graph;
};

inline ResponseGraphProbe inside (OrvaneResponseGraphComponent& graph) { return ResponseGraphProbe (graph); }
