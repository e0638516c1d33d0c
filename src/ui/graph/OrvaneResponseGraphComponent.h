#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/OrvaneChain.h"
#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/ResponseCurveCache.h"

#include <array>
#include <atomic>
#include <functional>
#include <tuple>
#include <vector>

class TheOrvaneAudioProcessor;

// The large plot of the editor: every stage's magnitude response and the composite of
// the chain on a log frequency axis (20 Hz to 20 kHz) and a +-24 dB level axis, the
// stages' motion ranges and all-pass bands, the live curves of what the engine is doing
// now and the output spectrum behind them.
//
// It listens to nothing: a 33 ms timer reads the parameters, the processor's sample
// rate and what the audio thread publishes (live records, spectra), derives the values
// below, rebuilds the static curves only when a stage's settings or the size changed,
// refreshes the live curves and the spectrum, and repaints. Painting only draws what the
// timer left in the members. Message thread only.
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

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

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
    // A node drag is in progress: the live records and curves then hold still.
    bool dragging = false;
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

    TickValues readTickValues();
    Snapshot readStage (int s, const TickValues& tick);
    void readLiveRecord (int s);
    void updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick);
    void updateSpectrum();
    Snapshot liveSnapshotOf (int s) const;
    // A curve of the selected stage kept with its key (stage, plot width, snapshot): built
    // again only when one of them changed; dropped while it is not shown.
    void refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& path, bool& valid, int& stage,
                               int& width, Snapshot& key);
    int livePathWidthNow() const noexcept;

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
