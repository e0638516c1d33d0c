#pragma once

#include <juce_graphics/juce_graphics.h>

#include "ui/graph/FilterResponseModel.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Builds the response graph's curves with only the work a change needs. The grid is
// the union of a base set of points (fixed by the plot width) and each enabled stage's
// dense points around its narrow features; every stage's levels are kept per point set,
// so a stage that changes is evaluated again on every set, the others only on the
// dense points that moved, and the composite is the sum of the kept levels. Each
// point's e^(j omega) is taken once for all stages. The paths come out point for point
// as the direct evaluation of every stage at every grid frequency draws them.
//
// Message thread only. Storage grows to the largest grid seen and is then reused.
class ResponseCurveCache
{
public:
    static constexpr int kNumStages = 8;
    using Snapshot = FilterResponseModel::StageResponseSnapshot;
    using Snapshots = std::array<Snapshot, kNumStages>;

    // The grid's pieces. Base points: max(3 w, 600) frequencies log-spaced from 20 Hz to
    // 20 kHz inclusive for a plot w pixels wide. Dense points of one stage: around each
    // notch, peak, comb tooth or formant within 20 Hz to 20 kHz, half an octave band
    // whose width falls with the stage Q, fewer points per feature the more features
    // there are; none for a disabled stage or one whose rate is unusable. Feature order
    // (not sorted).
    static int basePointCount (int plotWidth) noexcept;
    static void appendBasePoints (int plotWidth, std::vector<float>& grid);
    static void appendDensePoints (const Snapshot& snapshot, std::vector<float>& grid);

    // The plot mapping: 20 Hz .. 20 kHz across the width on a log scale, +24 dB at the
    // top to -24 dB at the bottom (values outside land on the edges).
    static float xForFrequency (double frequencyHz, juce::Rectangle<float> plot) noexcept;
    static float yForLevel (float levelDb, juce::Rectangle<float> plot) noexcept;

    // Every enabled stage's curve (a disabled stage's path is cleared) and the composite
    // curve of the snapshots, on their common grid at this plot area.
    void buildStaticCurves (const Snapshots& snapshots, juce::Rectangle<float> plot,
                            std::array<juce::Path, kNumStages>& stagePaths, juce::Path& compositePath);

    // Which paths the last buildStaticCurves built again (stage 0..7, or -1 the composite).
    bool pathRebuilt (int stage) const noexcept { return rebuiltPaths[(size_t) (stage + 1)]; }
    // The plot area the static curves were last built for.
    juce::Rectangle<float> getStaticPlot() const noexcept { return staticPlot; }

    // One stage's curve on a grid of its own: the base points and that stage's dense points.
    void buildStageCurve (const Snapshot& snapshot, juce::Rectangle<float> plot, juce::Path& path);

    // The same curve as it is stroked, for curves built again at every tick: only the
    // points of buildStageCurve's curve that its shape needs, found without evaluating
    // the others, then thinned as thinForDrawing thins at this tolerance. Every dense
    // point, the base point nearest the stage frequency and every kCoarseStep-th base
    // point are evaluated (closer for a comb's teeth); between two evaluated neighbours
    // the point halfway is evaluated too, and where it lies more than kRefineTolerance
    // pixels off their straight line, or the two lie more than kSteepRise pixels apart
    // in height, both halves are split again, down to neighbouring grid points; last,
    // beside every evaluated point above or below both its neighbours (a tip), every
    // point is evaluated. Every point drawn is a point of buildStageCurve's curve.
    static constexpr int kCoarseStep = 32;
    static constexpr float kRefineTolerance = 0.25f;
    static constexpr float kSteepRise = 4.0f;
    void buildDrawnStageCurve (const Snapshot& snapshot, juce::Rectangle<float> plot, float tolerance,
                               juce::Path& drawn);

    // A copy of a curve with the points a stroke cannot show left out: a point is dropped
    // when it lies within `tolerance` pixels (measured vertically, so at least as close
    // across the line) of the straight line through the points kept on either side of
    // it. Curves are drawn from such copies, so that the stroke's cost follows what the
    // curve's shape needs rather than the grid's density. Every sub-path keeps its
    // first and last point, and a closed one stays closed.
    static void thinForDrawing (const juce::Path& source, float tolerance, juce::Path& thinned);

    // What the cache has done, for tests and benchmarks.
    struct Counters
    {
        std::int64_t pointEvaluations = 0; // stage responses computed at one point
        int staticBuilds = 0;
        int stageCurveBuilds = 0;
    };
    const Counters& getCounters() const noexcept { return counters; }

private:
    // A set of grid points, sorted, with what each point needs kept beside it.
    struct PointSet
    {
        std::vector<float> hz;
        // Every point's angle omega and e^(j omega) at circleRate (valid while circleValid).
        std::vector<double> omega;
        std::vector<FilterResponseModel::Complex> z;
        double circleRate = 0.0;
        bool circleValid = false;
        // x of every point on the plot the curves were last built for.
        std::vector<float> x;
        juce::Rectangle<float> xPlot;
        bool xValid = false;

        void setPoints (const std::vector<float>& sortedHz);
        void takeCircleAt (double rate);
        void updateX (juce::Rectangle<float> plot);
    };

    // Points of the merged grid: which set and which point of it.
    struct GridPoint
    {
        float hz;
        int set; // 0 the base, 1 + s the dense points of stage s
        int index;
    };

    static constexpr int kNumSets = kNumStages + 1;

    // The steps of buildDrawnStageCurve: lay out the stage's grid as candidates and pick
    // the seeds; split every stretch between known candidates whose halfway point leaves
    // their straight line; evaluate every point beside a tip.
    void seedCandidates (const Snapshot& snapshot, const FilterResponseModel::PreparedStage& stage);
    void splitCrookedStretches (const FilterResponseModel::PreparedStage& stage, juce::Rectangle<float> plot);
    void evaluateBesideTips (const FilterResponseModel::PreparedStage& stage, juce::Rectangle<float> plot);
    float candidateX (int candidate) const noexcept;

    void updateBase (int plotWidth);
    void evaluate (const FilterResponseModel::PreparedStage& stage, PointSet& points, std::vector<float>& levels);
    PointSet& set (int index) noexcept { return index == 0 ? base : dense[(size_t) index - 1]; }
    float levelAt (int stage, const GridPoint& p) const noexcept;
    // Steps of buildStaticCurves: the composite's levels on every set, after a stage changed;
    // the merged grid of the base and dense points, after points moved.
    void sumComposite();
    void mergeGrid();
    void buildPath (juce::Path& path, int stage, juce::Rectangle<float> plot) const;
    // buildStageCurve's points, left in curvePoints.
    void buildStagePoints (const Snapshot& snapshot, juce::Rectangle<float> plot);
    // ownDense: the stage's own dense points, with their x on the plot.
    void takeOwnDensePoints (const Snapshot& snapshot, juce::Rectangle<float> plot);
    // Evaluates the candidates of buildDrawnStageCurve listed in `which` (batched, so
    // that the points' work overlaps) and marks them known.
    void evaluateCandidates (const FilterResponseModel::PreparedStage& stage, const std::vector<int>& which,
                             juce::Rectangle<float> plot);
    // Appends to `thinned` the points of one open run that thinForDrawing keeps; the
    // run's first point is taken to be in `thinned` already, and its last is always kept.
    static void thinRun (const juce::Point<float>* points, size_t count, float tolerance, juce::Path& thinned);

    Counters counters;
    std::array<bool, kNumStages + 1> rebuiltPaths {};

    PointSet base;
    int baseWidth = -1;
    // Grows when the base points change; static levels built on an older base are stale.
    int baseGeneration = 0;

    std::array<PointSet, kNumStages> dense;
    std::array<Snapshot, kNumStages> evaluatedSnapshots {};
    std::array<bool, kNumStages> levelsValid {};
    int staticBaseGeneration = -1;
    // levels[s][set]: stage s's level at every point of a set; composite[set] their sum.
    std::array<std::array<std::vector<float>, kNumSets>, kNumStages> levels;
    std::array<std::vector<float>, kNumSets> composite;
    std::vector<GridPoint> merged;
    std::vector<GridPoint> mergeScratch;
    juce::Rectangle<float> staticPlot;
    bool staticPathsValid = false;

    // Scratch of buildStageCurve (its stage's own dense points) and of the dense points.
    PointSet ownDense;
    std::vector<float> ownDenseLevels;
    std::vector<float> scratchHz;
    std::vector<float> scratchLevels;
    std::vector<FilterResponseModel::Complex> scratchResponses;
    std::vector<juce::Point<float>> curvePoints;

    // Scratch of buildDrawnStageCurve. Candidates: the stage's grid in frequency order,
    // each a base point (index >= 0) or a dense point (-1 - index), with its y once
    // known; intervals: pairs of known candidates whose points between are unknown.
    std::vector<int> candidates, seeds, batch;
    std::vector<float> candidateY;
    std::vector<unsigned char> candidateKnown;
    std::vector<std::pair<int, int>> intervals, nextIntervals;
    std::vector<double> batchOmega;
    std::vector<FilterResponseModel::Complex> batchZ;
};
