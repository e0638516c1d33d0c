#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/stages/OrvaneChain.h"
#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/LayerPicture.h"
#include "ui/graph/ResponseCurveCache.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

class TheOrvaneAudioProcessor;
namespace juce
{
class RangedAudioParameter;
}

// The large plot of the editor: every stage's magnitude response and the composite of
// the chain on a log frequency axis (20 Hz to 20 kHz) and a +-24 dB level axis, the
// stages' motion ranges and all-pass bands, the live curves of what the engine is doing
// now and the output spectrum behind them.
//
// It listens to nothing: a 33 ms timer reads the parameters, the processor's sample
// rate and what the audio thread publishes (live records, spectra), derives the values
// below, rebuilds the static curves only when a stage's settings or the size changed,
// refreshes the live curves and the spectrum, and repaints when anything it draws
// changed. Painting only draws what the timer left in the members. Message thread only.
class OrvaneResponseGraphComponent : public juce::Component, public juce::Timer
{
public:
    static constexpr int kNumStages = OrvaneChain::kNumStages;
    static constexpr int kSpectrumBins = 1024;
    static constexpr int kTimerMs = 33;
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
    void timerCallback() override;
    // Hidden or taken out of its window in the middle of a drag: the release will not
    // come here, so the drag ends as a release would end it.
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr int kDragTimerMs = 16;
    // A node is hit within this distance of its centre; an axis of a drag takes part
    // only once the pointer left the press point by more than the dead zone on it.
    static constexpr float kNodeHitRadius = 12.0f;
    static constexpr float kDragDeadZone = 3.0f;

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

    // The static curves from the tick's snapshots (stored in stageSnapshots first).
    void rebuildResponsePaths();
    // The live curves of the selected stage under Motion 1 and under Motion 2 alone, and
    // of every stage that something moves; each rebuilt only when its snapshot, stage or
    // plot changed.
    void updateLiveResponsePath();
    void updateM2LiveResponsePath();
    void updateAllStagesLiveResponsePaths();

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
    int getCurveLayerPaints() const noexcept { return curveLayerPaints; }

    // How many ticks asked for a repaint: only those that changed something drawn do.
    int getTickRepaints() const noexcept { return tickRepaints; }

    // What the curve builder has done (rebuilds, stage curves, point evaluations).
    const ResponseCurveCache::Counters& getBuildCounters() const noexcept { return curves.getCounters(); }

    //==========================================================================
    // The state the timer maintains and the painting draws. The owner writes only
    // onStageSelected and the selection (through the setters above).
    std::function<void (int)> onStageSelected;
    TheOrvaneAudioProcessor& processorRef;
    std::array<float, kNumStages> stageFrequencyHz {};
    std::array<bool, kNumStages> stageEnabled {};
    // The level of a stage's node: its gain for the shelves and the peak, else 0 dB.
    std::array<float, kNumStages> nodeGainDb {};
    // The focus as the parameter holds it (not replaced when unusable).
    float currentFocusHz = 800.0f;
    int selectedStage = 0;
    int hoveredNode = -1;
    // Motion 1: the frequency depth in force (stage or global) and its range.
    std::array<float, kNumStages> motionDepthHz {};
    std::array<float, kNumStages> motionRangeLowHz {};
    std::array<float, kNumStages> motionRangeHighHz {};
    std::array<float, kNumStages> liveFrequencyHz {};
    std::array<bool, kNumStages> liveValid {};
    bool m2ViewActive = false;
    std::array<float, kNumStages> m2RangeLowHz {};
    std::array<float, kNumStages> m2RangeHighHz {};
    std::array<bool, kNumStages> m2FrequencyActive {};
    std::array<float, kNumStages> liveM2FrequencyHz {};
    std::array<float, kNumStages> liveLeftFrequencyHz {};
    std::array<float, kNumStages> liveRightFrequencyHz {};
    std::array<int, kNumStages> motionTarget {};
    std::array<bool, kNumStages> motionMovesStage {};
    std::array<float, kNumStages> liveGainDb {};
    std::array<float, kNumStages> liveFormantAmount {};
    std::array<float, kNumStages> liveFormantVowel {};
    // Where an all-pass stage's phase passes -pi/2 and -3pi/2.
    std::array<float, kNumStages> allPassBandLowHz {};
    std::array<float, kNumStages> allPassBandHighHz {};
    // The selected stage's live curves with the keys they were built for.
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
    // Something (Motion 1, Motion 2 or the sidechain) moves the stage.
    std::array<bool, kNumStages> stageAnimated {};
    std::array<juce::Path, kNumStages> stageLivePaths;
    std::array<bool, kNumStages> stageLivePathValid {};
    Snapshots stageLiveSnapshots {};
    int stageLivePathsWidth = -1;
    // The node drag. While it runs the live records and curves hold still, and the two
    // axis gestures stay open until the drag ends (release, a change of the stage's type,
    // a resize, hiding or destruction), each closed exactly once.
    bool dragging = false;
    int dragNode = -1;
    int dragFilterType = 0;
    juce::Point<float> dragStartPosition;
    float dragStartFocusHz = 1000.0f;
    float dragStartSpread = 1.0f;
    float dragStartVerticalValue = 0.0f;
    bool dragStageWasEnabled = false;
    // This drag switched the stage on already (or tried to): once per drag.
    bool dragEnabledStage = false;
    bool octaveGestureActive = false;
    bool verticalGestureActive = false;
    juce::RangedAudioParameter* octaveParameter = nullptr;
    juce::RangedAudioParameter* verticalParameter = nullptr;
    juce::RangedAudioParameter* enabledParameter = nullptr;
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

private:
    // Raw values read through the parameter state's atomics, looked up once.
    struct StageParameters
    {
        std::atomic<float>* octaveOffset = nullptr;
        std::atomic<float>* filterMode = nullptr;
        std::atomic<float>* gainDb = nullptr;
        std::atomic<float>* enabled = nullptr;
        std::atomic<float>* modDepthHz = nullptr;
        std::atomic<float>* motionTarget = nullptr;
        std::atomic<float>* motionAmount = nullptr;
        std::atomic<float>* m2Enabled = nullptr;
        std::atomic<float>* m2Target = nullptr;
        std::atomic<float>* m2FrequencyDepthHz = nullptr;
        std::atomic<float>* m2MotionAmount = nullptr;
        std::atomic<float>* sidechainDepthPercent = nullptr;
        std::atomic<float>* sidechainEnabled = nullptr;
        std::atomic<float>* resonance = nullptr;
        std::atomic<float>* combFeedback = nullptr;
        std::atomic<float>* combDamping = nullptr;
        std::atomic<float>* formantVowel = nullptr;
        std::atomic<float>* formantAmount = nullptr;
        std::atomic<float>* mixPercent = nullptr;
    };
    struct GlobalParameters
    {
        std::atomic<float>* focusHz = nullptr;
        std::atomic<float>* spread = nullptr;
        std::atomic<float>* m2Scope = nullptr;
        std::atomic<float>* globalM2Enabled = nullptr;
        std::atomic<float>* globalM2FrequencyDepthHz = nullptr;
        std::atomic<float>* globalModDepthHz = nullptr;
        std::atomic<float>* globalMotionAmount = nullptr;
        std::atomic<float>* globalM2MotionAmount = nullptr;
        std::atomic<float>* sidechainEnabled = nullptr;
        std::atomic<float>* motionIntensityPercent = nullptr;
    };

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

    // Which motion range and live tick a stage shows: Motion 2's for the selected stage
    // while it shows Motion 2 and Motion 2 moves its frequency, else Motion 1's when
    // Motion 1 has a frequency depth, else none.
    enum class MotionShown
    {
        none,
        motion1,
        motion2
    };
    MotionShown motionShownFor (int stageIndex) const noexcept;
    void drawGrid (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawMotionRanges (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawAllPassBands (juce::Graphics& g, juce::Rectangle<float> plot) const;
    // The thinned copy of a stage's path (-1 the composite), made when first drawn after
    // the path was built.
    const juce::Path& thinnedPath (int stage);
    void drawOtherStageCurves (juce::Graphics& g, bool thinned);
    void drawSelectedAndCompositeCurves (juce::Graphics& g, bool thinned);
    void drawLiveCurves (juce::Graphics& g, bool thinned) const;
    void drawLiveTicks (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawNodes (juce::Graphics& g) const;
    void drawStereoSkewIndicators (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawMotionVowelReadout (juce::Graphics& g, juce::Rectangle<float> plot) const;

    // Closes whatever gesture the drag holds open and returns to the idle state (the
    // 33 ms timer and a repaint, unless the component is being destroyed).
    void endDrag (bool stayingAlive = true);
    juce::RangedAudioParameter* stageParameter (int stageNumber, const char* suffix) const;
    float rawValue (const juce::String& id) const;

    TickValues readTickValues();
    Snapshot readStage (int s, const TickValues& tick);
    void readLiveRecord (int s);
    void updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick);
    void updateSpectrum();
    Snapshot liveSnapshotOf (int s) const;
    // A curve of the selected stage kept with its key (stage, plot width, snapshot): built
    // again only when one of them changed; dropped while it is not shown.
    void refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& path, juce::Path& drawn, bool& valid,
                               int& stage, int& width, Snapshot& key);
    int livePathWidthNow() const noexcept;

    // The curves as they are stroked: copies of the paths above without the points a
    // stroke cannot show (within kThinningTolerance of their neighbours' line), since
    // stroking costs what the points cost. The live curves' copies are made with the
    // curves; the static ones when first drawn after a rebuild (a drag rebuilds every
    // path but draws only the dragged stage's and the composite).
    static constexpr float kThinningTolerance = 0.05f;
    std::array<juce::Path, kNumStages> drawnStagePaths;
    juce::Path drawnCompositePath;
    // The stage paths (index 1 + s) and the composite (index 0) built since their copy.
    std::array<bool, kNumStages + 1> drawnPathStale {};
    std::array<juce::Path, kNumStages> drawnStageLivePaths;
    juce::Path drawnLivePath, drawnM2LivePath;
    // The spectrum's outline and area as drawn, made with the spectrum: where a bin spans
    // many pixel columns its points lie on a line, and the stroke need not visit each.
    juce::Path drawnSpectrumLinePath, drawnSpectrumFillPath;

    // Pictures kept between paints for layers that change far less often than the
    // frame: the curves of the stages other than the selected one (they depend only on
    // those stages' settings, so they hold still while the selected node is dragged),
    // and, during a drag, the live curves, which the drag holds still.
    struct LayerKey
    {
        int width = -1, height = -1;
        float scale = 0.0f;
        int selected = -1;
        // The other stages' settings, or whatever the live curves were last built from.
        Snapshots snapshots {};
        std::uint64_t generation = 0;
        bool m2View = false;

        bool operator== (const LayerKey& other) const noexcept;
    };
    LayerKey layerKeyFor (juce::Graphics& g) const;
    // Puts a kept picture back, drawing it again first when its key changed.
    void drawKeptLayer (juce::Graphics& g, LayerPicture& picture, LayerKey& pictureKey, const LayerKey& key,
                        const std::function<void (juce::Graphics&)>& drawLayer);
    LayerPicture otherCurvesLayer, liveCurvesLayer;
    LayerKey otherCurvesKey, liveCurvesKey;
    // Grows whenever the live curves or their validity may have changed (every tick
    // without a drag).
    std::uint64_t liveCurvesGeneration = 0;
    int curveLayerPaints = 0;

    GlobalParameters globals;
    std::array<StageParameters, kNumStages> stageParameters;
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
    // no curve) leaves the picture as it is. Compared bit for bit, so a NaN that stays
    // counts as unchanged.
    struct DrawnState
    {
        std::array<float, kNumStages> stageFrequencyHz, nodeGainDb, motionDepthHz, motionRangeLowHz, motionRangeHighHz,
            m2RangeLowHz, m2RangeHighHz, liveFrequencyHz, liveM2FrequencyHz, liveLeftFrequencyHz, liveRightFrequencyHz,
            liveGainDb, liveFormantAmount, liveFormantVowel, allPassBandLowHz, allPassBandHighHz;
        std::array<bool, kNumStages> stageEnabled, liveValid, m2FrequencyActive, motionMovesStage, stageAnimated,
            stageLivePathValid;
        std::array<int, kNumStages> motionTarget;
        std::array<float, kSpectrumBins> spectrumDb;
        float focusHz;
        bool m2ViewActive, livePathValid, m2LivePathValid;
    };
    // Copies the drawn values into state; true when any of them differs from what it held.
    bool takeDrawnState (DrawnState& state) const noexcept;
    DrawnState paintedState {};
    bool paintedStateKnown = false;
    int tickRepaints = 0;

    // Bin position of every spectrum column, kept for the plot width and rate.
    struct SpectrumColumn
    {
        int bin;
        float fraction;
    };
    std::vector<SpectrumColumn> spectrumColumns;
    float spectrumColumnsWidth = -1.0f;
    double spectrumColumnsRate = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneResponseGraphComponent)
};
