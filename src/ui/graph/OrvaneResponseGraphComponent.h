#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/stages/OrvaneChain.h"
#include "params/OrvaneParameterHandles.h"
#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/graph/ResponseGraphNodeDrag.h"
#include "ui/graph/ResponseGraphPainter.h"
#include "ui/graph/ResponseGraphStageView.h"
#include "ui/look/TickedPanel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

class TheOrvaneAudioProcessor;
class KavrinAnalyzer;
namespace juce
{
class RangedAudioParameter;
}

// The large plot of the editor: every stage's magnitude response and the composite of
// the chain on a log frequency axis (20 Hz to 20 kHz) and a +-24 dB level axis, the
// stages' motion ranges and all-pass bands, the live curves of what the engine is doing
// now and the output spectrum behind them.
//
// It listens to nothing: a 33 ms tick reads the parameters, the processor's sample
// rate and what the audio thread publishes (live records, spectra), derives one view
// value per stage, rebuilds the static curves only when a stage's settings or the size
// changed, refreshes the live curves and the spectrum, and repaints when anything it
// draws changed. A ResponseGraphNodeDrag owns the gestures of a node drag, and a
// ResponseGraphPainter draws what the tick left in the members. Message thread only.
class OrvaneResponseGraphComponent : public juce::Component, public TickedPanel
{
public:
    static constexpr int kNumStages = OrvaneChain::kNumStages;
    static constexpr int kSpectrumBins = 1024;
    static constexpr int kTimerMs = kDefaultTickPeriodMs;
    using Snapshot = FilterResponseModel::StageResponseSnapshot;
    using Snapshots = std::array<Snapshot, kNumStages>;

    explicit OrvaneResponseGraphComponent (TheOrvaneAudioProcessor& processor);
    ~OrvaneResponseGraphComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;
    // Faster while a node is dragged: the curves follow the pointer.
    int getTickPeriodMs() const override { return drag.dragging ? kDragTimerMs : kTimerMs; }
    // Hidden or taken out of its window in the middle of a drag: the release will not
    // come here, so the drag ends as a release would end it.
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr int kDragTimerMs = 16;
    // A node is hit within this distance of its centre; an axis of a drag takes part
    // only once the pointer left the press point by more than the dead zone on it.
    static constexpr float kNodeHitRadius = 12.0f;
    static constexpr float kDragDeadZone = ResponseGraphNodeDrag::kDeadZone;

    // The plot inside the component: 14 pixels in from the sides, 12 from top and bottom.
    juce::Rectangle<float> getPlotArea() const noexcept;

    // Set by the owner: the selected stage (0..7), and whether the selected stage shows
    // Motion 2 (each tick also sets it from the stage's Motion 2 switch). Both repaint.
    void setSelectedStage (int stageIndex);
    void setM2ViewActive (bool shouldBeActive);

    // The frequency grid of a set of snapshots for a plot w pixels wide: the base points
    // and each enabled stage's dense points, sorted (duplicates stay).
    static std::vector<float> buildFrequencyGrid (const Snapshots& snapshots, int plotWidth);
    // One point per grid frequency at (x(f), y(level(f))) on the plot, joined by lines.
    static juce::Path buildPathFromFrequencies (const std::vector<float>& grid, juce::Rectangle<float> plot,
                                                const std::function<float (double)>& levelDbAt);
    // The levels the curves draw: a stage's 20 log10 |H| (at least -240 dB), and the sum
    // of the eight stages' levels.
    static float stageLevelDb (const Snapshot& snapshot, double frequencyHz) noexcept;
    static float compositeLevelDb (const Snapshots& snapshots, double frequencyHz) noexcept;

    // A stage's node: at the stage's frequency, on its gain for the shelves and the
    // peak and on the 0 dB line for every other type (disabled stages included).
    juce::Point<float> getNodeCentre (int stageIndex) const noexcept;
    // The node under a point: the selected one when it is within reach, else the nearest
    // of the others (lower index on a tie); -1 for none.
    int findNodeAt (juce::Point<float> position) const noexcept;
    // The parameter a vertical drag moves for a filter type: gain for the shelves and the
    // peak, feedback for the comb, amount for the formant, resonance for the rest.
    static juce::String verticalParamIdForType (int filterType, int stageNumber);

    // Paints every curve from its full path and every layer straight, without the
    // thinned copies and the kept pictures; for comparing what each way shows.
    bool paintWithoutShortcuts = false;
    // How often the kept pictures of the curves were drawn again.
    int getCurveLayerPaints() const noexcept { return painter.getCurveLayerPaints(); }

    // How many ticks asked for a repaint: only those that changed something drawn do.
    int getTickRepaints() const noexcept { return tickRepaints; }
    // What the last tick asked to be painted again: the whole graph, or where only the
    // live layers (spectrum, live curves and marks) moved, the areas they cover before
    // and after; empty when nothing drawn changed.
    const juce::RectangleList<int>& getLastTickRepaintArea() const noexcept { return lastTickRepaintArea; }

    // What the curve builder has done (rebuilds, stage curves, point evaluations).
    const ResponseCurveCache::Counters& getBuildCounters() const noexcept { return curves.getCounters(); }

    // Raised when a click on a node selects its stage.
    std::function<void (int)> onStageSelected;

    int getSelectedStage() const noexcept { return selectedStage; }
    bool isM2ViewActive() const noexcept { return m2ViewActive; }

private:
    friend class ResponseGraphProbe;

    //==========================================================================
    // The state the timer maintains and the painting draws; the owner sets the
    // selection through the setters above.
    TheOrvaneAudioProcessor& processorRef;
    // The processor's output analyzer, made for the graph if no editor has made it yet.
    KavrinAnalyzer& analyzer;
    // One view per stage: everything drawn of it besides its curves.
    std::array<ResponseGraphStageView, kNumStages> stageViews {};
    // The focus as the parameter holds it (not replaced when unusable).
    float currentFocusHz = 800.0f;
    int selectedStage = 0;
    int hoveredNode = -1;
    bool m2ViewActive = false;
    // The selected stage's live curves with the keys they were built for. The full paths
    // (livePath, m2LivePath, stageLivePaths) are only painted without shortcuts, so they
    // are built from their keys when such a paint comes; each tick builds the drawn copies.
    juce::Path livePath;
    bool livePathValid = false;
    int livePathStage = -1;
    int livePathWidth = -1;
    Snapshot livePathSnapshot;
    juce::Path m2LivePath;
    bool m2LivePathValid = false;
    int m2LivePathStage = -1;
    int m2LivePathWidth = -1;
    Snapshot m2LivePathSnapshot;
    // The live curves of the stages that something (Motion 1, Motion 2 or the sidechain)
    // moves; a view's livePathValid says whether its curve is there.
    std::array<juce::Path, kNumStages> stageLivePaths;
    Snapshots stageLiveSnapshots {};
    int stageLivePathsWidth = -1;
    bool fullLivePathsStale = true;
    // The node drag. While it runs the live records and curves hold still, and the two
    // axis gestures stay open until the drag ends (release, a change of the stage's type,
    // a resize, hiding or destruction), each closed exactly once.
    ResponseGraphNodeDrag drag;
    bool& dragging = drag.dragging;
    int& dragNode = drag.dragNode;
    // The settings stagePaths and compositePath were built from.
    Snapshots stageSnapshots {};
    std::array<juce::Path, kNumStages> stagePaths;
    juce::Path compositePath;
    bool responsePathsDirty = true;
    std::array<float, kSpectrumBins> spectrumLeftDb {};
    std::array<float, kSpectrumBins> spectrumRightDb {};
    std::array<float, kSpectrumBins> spectrumDb {};
    juce::Path spectrumFillPath;
    juce::Path spectrumLinePath;
    double spectrumSampleRate = 44100.0;

    // The tick's global values.
    struct TickValues
    {
        float focusHz = 1000.0f;
        float spread = 1.0f;
        double sampleRate = 44100.0;
        float maxHz = 20.0f;
        float maxCombHz = 20.0f;
        bool motion1Global = false;
        bool motion2Global = false;
        bool globalM2Enabled = false;
        float globalM2DepthHz = 0.0f;
        float globalModDepthHz = 0.0f;
        float globalMotionAmount = 0.0f;
        float globalM2MotionAmount = 0.0f;
        bool sidechainEnabled = false;
        float intensity = 1.0f;
    };

    // The static curves from the tick's snapshots (stored in stageSnapshots first).
    void rebuildResponsePaths();
    // The live curves of the selected stage under Motion 1 and under Motion 2 alone, and
    // of every stage that something moves; each rebuilt only when its snapshot, stage or
    // plot changed.
    void updateLiveResponsePath();
    void updateM2LiveResponsePath();
    void updateAllStagesLiveResponsePaths();

    // Closes whatever gesture the drag holds open and returns to the idle state (the
    // 33 ms tick and a repaint, unless the component is being destroyed).
    void endDrag (bool stayingAlive = true);

    TickValues readTickValues();
    Snapshot readStage (int s, const TickValues& tick);
    void readLiveRecord (int s);
    void updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick);
    void updateSpectrum();
    Snapshot liveSnapshotOf (int s) const;
    // A curve of the selected stage kept with its key (stage, plot width, snapshot): built
    // again only when one of them changed; dropped while it is not shown.
    void refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& drawn, bool& valid, int& stage,
                               int& width, Snapshot& key);
    // The full live paths from their keys, when a drawn copy was built since.
    void buildFullLivePaths();
    int livePathWidthNow() const noexcept;
    // The selected stage's view (a default one, disabled, while no stage is selected).
    ResponseGraphStageView selectedView() const noexcept;

    // The live curves as drawn, with only the points a stroke can show, and the same of
    // the spectrum (the painter makes those of the static curves itself).
    std::array<juce::Path, kNumStages> drawnStageLivePaths;
    juce::Path drawnLivePath, drawnM2LivePath;
    // The spectrum's outline as drawn, made with the spectrum: where a bin spans many
    // pixel columns its points lie on a line, and the stroke need not visit each.
    juce::Path drawnSpectrumLinePath;

    // What the spectrum's paths were last built from: a tick with a new frame from
    // neither channel, the same reset state, rate and plot has nothing to build again.
    struct SpectrumKey
    {
        std::uint32_t leftSequence = 1, rightSequence = 1;
        bool resetPending = false;
        double rate = 0.0;
        juce::Rectangle<float> plot;

        bool operator== (const SpectrumKey& other) const noexcept;
    };
    SpectrumKey spectrumKey;
    int spectrumBuilds = 0;

    const OrvaneParameterHandles& handles;
    ResponseCurveCache curves;

    // The all-pass band is a 512-point phase search: kept for the inputs it was found for.
    struct AllPassKey
    {
        float hz = -1.0f, q = -1.0f;
        double rate = -1.0;
    };
    std::array<AllPassKey, kNumStages> allPassKeys {};

    // Everything a tick derives that the painting draws besides the curves it rebuilt,
    // as the last repainting tick left it: a tick that finds it unchanged (and rebuilt
    // no curve) leaves the picture as it is.
    struct DrawnFrame
    {
        std::array<ResponseGraphStageView, kNumStages> stages {};
        std::array<float, kSpectrumBins> spectrumDb {};
        float focusHz = 0.0f;
        bool m2ViewActive = false, livePathValid = false, m2LivePathValid = false;
    };
    // Takes the drawn members into `painted`: whether any of them differed, and whether
    // anything but the live layers did (or nothing was painted yet). Compared bit for
    // bit, so a NaN that stays counts as unchanged.
    struct FrameChange
    {
        bool any = false, beyondLiveLayers = false;
    };
    FrameChange takePaintedFrame() noexcept;
    DrawnFrame painted {};
    bool paintedKnown = false;
    int tickRepaints = 0;
    // Where the live layers lay at the last tick (as the screen shows them once painted),
    // and where they lie now.
    ResponseGraphLiveArea liveAreaShown, liveAreaNow;
    juce::RectangleList<int> lastTickRepaintArea;

    // Bin position of every spectrum column, kept for the plot width and rate.
    struct SpectrumColumn
    {
        int bin;
        float fraction;
    };
    std::vector<SpectrumColumn> spectrumColumns;
    float spectrumColumnsWidth = -1.0f;
    double spectrumColumnsRate = -1.0;

    ResponseGraphPainter painter;
    friend class ResponseGraphPainter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneResponseGraphComponent)
};
