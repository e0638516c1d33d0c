#include "ui/graph/ResponseCurveCache.h"

#include "engine/common/StageFrequency.h"
#include "engine/filters/CombCore.h"
#include "engine/filters/FilterOutputs.h"
#include "engine/filters/FormantCore.h"
#include "params/OrvaneParameterTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kLowestHz = 20.0f;
constexpr float kHighestHz = 20000.0f;
constexpr int kMinBasePoints = 600;
constexpr int kMaxCombFeatures = 300;
const double kLog10Lowest = std::log10 (20.0);
} // namespace

//==============================================================================
int ResponseCurveCache::basePointCount (int plotWidth) noexcept
{
    const int scaled = 3 * std::max (plotWidth, 0);
    return scaled > kMinBasePoints ? scaled : kMinBasePoints;
}

void ResponseCurveCache::appendBasePoints (int plotWidth, std::vector<float>& grid)
{
    const int n = basePointCount (plotWidth);
    for (int q = 0; q < n; ++q)
        grid.push_back ((float) std::pow (10.0, (double) q / (double) (n - 1) * 3.0 + kLog10Lowest));
}

void ResponseCurveCache::appendDensePoints (const Snapshot& s, std::vector<float>& grid)
{
    const double fs = s.sampleRate;
    if (! s.enabled || ! std::isfinite (fs) || fs <= 0.0)
        return;

    // Where the engine tunes the stage: within 20 Hz .. 0.45 fs, 800 Hz when not finite.
    const float fmax = StageFrequency::maxFor (fs);
    const float fc = StageFrequency::clamp (s.frequencyHz, fmax);

    float features[kMaxCombFeatures];
    int count = 0;
    switch (s.filterType)
    {
        case FilterTypes::notch:
        case FilterTypes::peak: features[count++] = fc; break;
        case FilterTypes::comb: // its teeth up to the Nyquist frequency
        {
            const float combHz = StageFrequency::clamp (fc, StageFrequency::maxFor (fs, StageFrequency::kCombMaxRatio));
            for (int k = 1; count < kMaxCombFeatures && (double) k * combHz <= 0.5 * fs; ++k)
                features[count++] = (float) ((double) k * combHz);
            break;
        }
        case FilterTypes::formant: // the vowel's three formants moved onto the stage frequency
        {
            const auto vowel = FormantCore::computeInterpolatedVowel (s.formantVowel);
            const auto* f = vowel.frequencyHz;
            const float scale = fc / std::max (std::cbrt (std::max (f[0] * f[1] * f[2], 1.0f)), 1.0f);
            for (int n = 0; n < FormantCore::kNumFormants; ++n)
                features[count++] = StageFrequency::clamp (f[n] * scale, fmax);
            break;
        }
        default: break; // smooth responses need no extra points
    }
    if (count == 0)
        return;

    const float q = OrvaneParameters::number<OrvaneParameterSlots::sResonance> (s.resonance);
    const double halfWidthOctaves = std::clamp (6.0 / std::max ((double) q, 1.0), 0.002, 0.25);
    const int perFeature = count < 6 ? 24 : (count <= 50 ? 12 : 6);

    for (int i = 0; i < count; ++i)
    {
        const double v = features[i];
        if (v < kLowestHz || v > kHighestHz)
            continue;
        for (int j = 0; j < perFeature; ++j)
        {
            const double x = v * std::exp2 (((double) j / (double) (perFeature - 1) - 0.5) * 2.0 * halfWidthOctaves);
            if (x >= kLowestHz && x <= kHighestHz)
                grid.push_back ((float) x);
        }
    }
}

float ResponseCurveCache::xForFrequency (double frequencyHz, juce::Rectangle<float> plot) noexcept
{
    const double clamped = std::clamp (frequencyHz, (double) kLowestHz, (double) kHighestHz);
    return plot.getX() + plot.getWidth() * (float) ((std::log10 (clamped) - kLog10Lowest) / 3.0);
}

float ResponseCurveCache::yForLevel (float levelDb, juce::Rectangle<float> plot) noexcept
{
    return plot.getY() + plot.getHeight() * (1.0f - (std::clamp (levelDb, -24.0f, 24.0f) + 24.0f) / 48.0f);
}

//==============================================================================
void ResponseCurveCache::PointSet::setPoints (const std::vector<float>& sortedHz)
{
    hz = sortedHz;
    circleValid = false;
    xValid = false;
}

void ResponseCurveCache::PointSet::takeCircleAt (double rate)
{
    if (circleValid && circleRate == rate)
        return;
    omega.resize (hz.size());
    z.resize (hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
    {
        const auto point = FilterResponseModel::unitCirclePoint ((double) hz[i], rate);
        omega[i] = point.omega;
        z[i] = point.z;
    }
    circleRate = rate;
    circleValid = true;
}

void ResponseCurveCache::PointSet::updateX (juce::Rectangle<float> plot)
{
    if (xValid && plot == xPlot)
        return;
    x.resize (hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
        x[i] = xForFrequency ((double) hz[i], plot);
    xPlot = plot;
    xValid = true;
}

//==============================================================================
void ResponseCurveCache::updateBase (int plotWidth)
{
    if (plotWidth == baseWidth)
        return;
    scratchHz.clear();
    scratchHz.reserve ((size_t) basePointCount (plotWidth) + 512);
    appendBasePoints (plotWidth, scratchHz);
    base.setPoints (scratchHz);
    baseWidth = plotWidth;
    ++baseGeneration;
}

void ResponseCurveCache::evaluate (const FilterResponseModel::PreparedStage& stage, PointSet& points,
                                   std::vector<float>& out)
{
    const size_t n = points.hz.size();
    out.resize (n);
    // Unity everywhere is 0 dB, exactly what the level of 1 + 0j is.
    if (stage.isUnity())
    {
        std::fill (out.begin(), out.end(), 0.0f);
        return;
    }
    // Responses first, then their levels: two short loops whose iterations overlap,
    // where one long one would wait on each point's chain of divisions.
    points.takeCircleAt (stage.getSampleRate());
    scratchResponses.resize (n);
    stage.responsesAt (points.omega.data(), points.z.data(), (int) n, scratchResponses.data());
    for (size_t i = 0; i < n; ++i)
        out[i] = FilterResponseModel::levelDb (scratchResponses[i]);
    counters.pointEvaluations += (std::int64_t) n;
}

float ResponseCurveCache::levelAt (int stage, const GridPoint& p) const noexcept
{
    const auto& values = stage < 0 ? composite[(size_t) p.set] : levels[(size_t) stage][(size_t) p.set];
    return values[(size_t) p.index];
}

void ResponseCurveCache::buildPath (juce::Path& path, int stage, juce::Rectangle<float> plot) const
{
    path.clear();
    if (merged.empty())
        return;
    // A line costs three coordinates (its marker and the point).
    path.preallocateSpace (3 * (int) merged.size());
    bool first = true;
    for (const auto& p : merged)
    {
        const auto& points = p.set == 0 ? base : dense[(size_t) p.set - 1];
        const float x = points.x[(size_t) p.index];
        const float y = yForLevel (levelAt (stage, p), plot);
        if (first)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        first = false;
    }
}

void ResponseCurveCache::sumComposite()
{
    // Each stage's level as drawn (float), summed in double in stage order.
    for (int i = 0; i < kNumSets; ++i)
    {
        const size_t n = set (i).hz.size();
        auto& sum = composite[(size_t) i];
        sum.resize (n);
        for (size_t k = 0; k < n; ++k)
        {
            double total = 0.0;
            for (size_t s = 0; s < (size_t) kNumStages; ++s)
                total += (double) levels[s][(size_t) i][k];
            sum[k] = (float) total;
        }
    }
}

void ResponseCurveCache::mergeGrid()
{
    merged.clear();
    merged.reserve (base.hz.size() + 512);
    for (int i = 0; i < (int) base.hz.size(); ++i)
        merged.push_back ({ base.hz[(size_t) i], 0, i });
    for (int t = 0; t < kNumStages; ++t)
    {
        const auto& points = dense[(size_t) t].hz;
        if (points.empty())
            continue;
        mergeScratch.clear();
        mergeScratch.reserve (merged.size() + points.size());
        size_t a = 0;
        for (int b = 0; b < (int) points.size(); ++b)
        {
            while (a < merged.size() && merged[a].hz <= points[(size_t) b])
                mergeScratch.push_back (merged[a++]);
            mergeScratch.push_back ({ points[(size_t) b], t + 1, b });
        }
        mergeScratch.insert (mergeScratch.end(), merged.begin() + (std::ptrdiff_t) a, merged.end());
        merged.swap (mergeScratch);
    }
}

void ResponseCurveCache::buildStaticCurves (const Snapshots& snapshots, juce::Rectangle<float> plot,
                                            std::array<juce::Path, kNumStages>& stagePaths, juce::Path& compositePath)
{
    ++counters.staticBuilds;

    updateBase ((int) plot.getWidth());
    const bool baseChanged = staticBaseGeneration != baseGeneration;
    if (baseChanged)
    {
        levelsValid.fill (false);
        staticBaseGeneration = baseGeneration;
    }

    // Which stages changed, and which of them moved their dense points.
    std::array<bool, kNumStages> stageChanged {}, denseChanged {};
    bool anyStageChanged = false, anyDenseChanged = false;
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        stageChanged[s] = ! levelsValid[s] || snapshots[s] != evaluatedSnapshots[s];
        if (! stageChanged[s])
            continue;
        anyStageChanged = true;
        scratchHz.clear();
        appendDensePoints (snapshots[s], scratchHz);
        std::sort (scratchHz.begin(), scratchHz.end());
        if (scratchHz != dense[s].hz)
        {
            dense[s].setPoints (scratchHz);
            denseChanged[s] = true;
            anyDenseChanged = true;
        }
    }

    // A changed stage is evaluated on every set; the others only on the dense points
    // that moved.
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (! stageChanged[s] && ! anyDenseChanged)
            continue;
        const FilterResponseModel::PreparedStage stage (snapshots[s]);
        if (stageChanged[s])
            evaluate (stage, base, levels[s][0]);
        for (size_t t = 0; t < (size_t) kNumStages; ++t)
            if (stageChanged[s] || denseChanged[t])
                evaluate (stage, dense[t], levels[s][t + 1]);
        evaluatedSnapshots[s] = snapshots[s];
        levelsValid[s] = true;
    }

    if (anyStageChanged)
        sumComposite();

    // The merged grid, when its points moved.
    const bool gridChanged = baseChanged || anyDenseChanged || merged.empty();
    if (gridChanged)
        mergeGrid();

    const bool plotChanged = ! staticPathsValid || plot != staticPlot;
    for (int i = 0; i < kNumSets; ++i)
        set (i).updateX (plot);

    // Paths: all of them when the grid or the plot moved, else those of the changed stages.
    const bool allPaths = gridChanged || plotChanged;
    rebuiltPaths.fill (false);
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (! allPaths && ! stageChanged[s])
            continue;
        rebuiltPaths[s + 1] = true;
        if (snapshots[s].enabled)
            buildPath (stagePaths[s], (int) s, plot);
        else
            stagePaths[s].clear();
    }
    if (allPaths || anyStageChanged)
    {
        buildPath (compositePath, -1, plot);
        rebuiltPaths[0] = true;
    }

    staticPlot = plot;
    staticPathsValid = true;
}

void ResponseCurveCache::buildStageCurve (const Snapshot& snapshot, juce::Rectangle<float> plot, juce::Path& path)
{
    buildStagePoints (snapshot, plot);
    path.clear();
    if (curvePoints.empty())
        return;
    path.preallocateSpace (3 * (int) curvePoints.size());
    path.startNewSubPath (curvePoints.front());
    for (size_t i = 1; i < curvePoints.size(); ++i)
        path.lineTo (curvePoints[i]);
}

void ResponseCurveCache::takeOwnDensePoints (const Snapshot& snapshot, juce::Rectangle<float> plot)
{
    scratchHz.clear();
    appendDensePoints (snapshot, scratchHz);
    std::sort (scratchHz.begin(), scratchHz.end());
    // The same points keep their angles and x (a stage moved by gain or amount only).
    if (scratchHz != ownDense.hz)
        ownDense.setPoints (scratchHz);
    ownDense.updateX (plot);
}

void ResponseCurveCache::evaluateCandidates (const FilterResponseModel::PreparedStage& stage,
                                             const std::vector<int>& which, juce::Rectangle<float> plot)
{
    const size_t n = which.size();
    if (n == 0)
        return;
    if (stage.isUnity())
    {
        const float y = yForLevel (0.0f, plot);
        for (const int k : which)
        {
            candidateY[(size_t) k] = y;
            candidateKnown[(size_t) k] = 1;
        }
        return;
    }
    batchOmega.resize (n);
    batchZ.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const int c = candidates[(size_t) which[i]];
        const auto& points = c >= 0 ? base : ownDense;
        const auto p = (size_t) (c >= 0 ? c : -1 - c);
        batchOmega[i] = points.omega[p];
        batchZ[i] = points.z[p];
    }
    scratchResponses.resize (n);
    stage.responsesAt (batchOmega.data(), batchZ.data(), (int) n, scratchResponses.data());
    for (size_t i = 0; i < n; ++i)
    {
        const auto k = (size_t) which[i];
        candidateY[k] = yForLevel (FilterResponseModel::levelDb (scratchResponses[i]), plot);
        candidateKnown[k] = 1;
    }
    counters.pointEvaluations += (std::int64_t) n;
}

void ResponseCurveCache::buildDrawnStageCurve (const Snapshot& snapshot, juce::Rectangle<float> plot, float tolerance,
                                               juce::Path& drawn)
{
    ++counters.stageCurveBuilds;
    drawn.clear();
    updateBase ((int) plot.getWidth());
    base.updateX (plot);
    takeOwnDensePoints (snapshot, plot);

    const FilterResponseModel::PreparedStage stage (snapshot);
    if (! stage.isUnity())
    {
        base.takeCircleAt (stage.getSampleRate());
        ownDense.takeCircleAt (stage.getSampleRate());
    }

    seedCandidates (snapshot, stage);
    evaluateCandidates (stage, seeds, plot);
    splitCrookedStretches (stage, plot);
    evaluateBesideTips (stage, plot);

    curvePoints.clear();
    for (int i = 0; i < (int) candidates.size(); ++i)
        if (candidateKnown[(size_t) i] != 0)
            curvePoints.push_back ({ candidateX (i), candidateY[(size_t) i] });
    if (curvePoints.empty())
        return;
    drawn.preallocateSpace (64);
    drawn.startNewSubPath (curvePoints.front());
    thinRun (curvePoints.data(), curvePoints.size(), tolerance, drawn);
}

float ResponseCurveCache::candidateX (int candidate) const noexcept
{
    const int c = candidates[(size_t) candidate];
    return c >= 0 ? base.x[(size_t) c] : ownDense.x[(size_t) (-1 - c)];
}

void ResponseCurveCache::seedCandidates (const Snapshot& snapshot, const FilterResponseModel::PreparedStage& stage)
{
    // The base point nearest the stage frequency (as the engine tunes it): the peak of a
    // resonant low, band or high pass, or the dip of a mixed all-pass, may be narrower
    // than the coarse step and has no dense points of its own.
    const int nb = (int) base.hz.size(), nd = (int) ownDense.hz.size(), n = nb + nd;
    int centre = -1;
    if (! stage.isUnity())
    {
        const float fc = StageFrequency::clamp (snapshot.frequencyHz, StageFrequency::maxFor (stage.getSampleRate()));
        const double u = (std::log10 ((double) fc) - kLog10Lowest) / 3.0 * (double) (nb - 1);
        if (std::isfinite (u))
            centre = (int) std::lround (std::clamp (u, 0.0, (double) (nb - 1)));
    }

    // A comb's teeth come closer together on the log axis as the frequency rises, and
    // grow narrower (a fraction 1 - |feedback| of their spacing) as the feedback grows:
    // its seeds lie closer than a tooth is wide, so that no tooth's tip hides between
    // two of them (every base point where the teeth are denser than that).
    double combSeedHz = 0.0;
    if (! stage.isUnity() && snapshot.filterType == FilterTypes::comb)
    {
        const double fs = stage.getSampleRate();
        const double combHz = StageFrequency::clamp (
            StageFrequency::clamp (snapshot.frequencyHz, StageFrequency::maxFor (fs)),
            StageFrequency::maxFor (fs, StageFrequency::kCombMaxRatio));
        const double feedback = std::abs ((double) snapshot.combFeedback);
        combSeedHz = 0.25 * combHz * (1.0 - (feedback < 0.99 ? feedback : 0.99));
    }
    const double baseRatio = std::pow (10.0, 3.0 / (double) std::max (nb - 1, 1)) - 1.0;

    // The stage's grid in frequency order, as buildStagePoints merges it, and the seeds.
    candidates.resize ((size_t) n);
    candidateY.resize ((size_t) n);
    candidateKnown.assign ((size_t) n, 0);
    seeds.clear();
    int k = 0, a = 0, nextSeed = 0;
    const auto addBase = [&] (int i)
    {
        candidates[(size_t) k] = i;
        if (i >= nextSeed || i == nb - 1 || i == centre)
        {
            seeds.push_back (k);
            int step = kCoarseStep;
            if (combSeedHz > 0.0)
                step = (int) std::clamp (combSeedHz / ((double) base.hz[(size_t) i] * baseRatio), 1.0,
                                         (double) kCoarseStep);
            nextSeed = std::max (nextSeed, i + step);
        }
        ++k;
    };
    for (int b = 0; b < nd; ++b)
    {
        for (; a < nb && base.hz[(size_t) a] <= ownDense.hz[(size_t) b]; ++a)
            addBase (a);
        candidates[(size_t) k] = -1 - b;
        seeds.push_back (k++);
    }
    for (; a < nb; ++a)
        addBase (a);
}

void ResponseCurveCache::splitCrookedStretches (const FilterResponseModel::PreparedStage& stage,
                                                juce::Rectangle<float> plot)
{
    // Split, a level at a time so that each level's points are evaluated together.
    intervals.clear();
    for (size_t i = 1; i < seeds.size(); ++i)
        if (seeds[i] - seeds[i - 1] > 1)
            intervals.push_back ({ seeds[i - 1], seeds[i] });
    while (! intervals.empty())
    {
        batch.clear();
        for (const auto& [from, to] : intervals)
            batch.push_back ((from + to) / 2);
        evaluateCandidates (stage, batch, plot);

        nextIntervals.clear();
        for (const auto& [from, to] : intervals)
        {
            const int mid = (from + to) / 2;
            const float x0 = candidateX (from), x1 = candidateX (to);
            const float y0 = candidateY[(size_t) from], y1 = candidateY[(size_t) to];
            const float line = x1 > x0 ? y0 + (y1 - y0) * (candidateX (mid) - x0) / (x1 - x0) : y0;
            // A steep stretch is split however straight it looks: its halves may bend
            // apart (the flank of a narrow peak running into the plot's edge). Written so
            // that a NaN splits too.
            if (std::abs (candidateY[(size_t) mid] - line) <= kRefineTolerance && std::abs (y1 - y0) <= kSteepRise)
                continue;
            if (mid - from > 1)
                nextIntervals.push_back ({ from, mid });
            if (to - mid > 1)
                nextIntervals.push_back ({ mid, to });
        }
        intervals.swap (nextIntervals);
    }
}

void ResponseCurveCache::evaluateBesideTips (const FilterResponseModel::PreparedStage& stage,
                                             juce::Rectangle<float> plot)
{
    // A tip between two evaluated points can pass the halfway test (the point halfway
    // on its other flank): next to every evaluated point that stands above or below
    // both its neighbours, every point is evaluated.
    batch.clear();
    int before = -1, at = -1;
    const auto fillBetween = [&] (int from, int to)
    {
        if (std::abs (candidateY[(size_t) to] - candidateY[(size_t) from]) > kRefineTolerance)
            for (int i = from + 1; i < to; ++i)
                batch.push_back (i);
    };
    for (int i = 0; i < (int) candidates.size(); ++i)
    {
        if (candidateKnown[(size_t) i] == 0)
            continue;
        if (before >= 0)
        {
            const float y0 = candidateY[(size_t) before], y1 = candidateY[(size_t) at], y2 = candidateY[(size_t) i];
            if ((y1 < y0 && y1 < y2) || (y1 > y0 && y1 > y2))
            {
                fillBetween (before, at);
                fillBetween (at, i);
            }
        }
        before = at;
        at = i;
    }
    std::sort (batch.begin(), batch.end());
    batch.erase (std::unique (batch.begin(), batch.end()), batch.end());
    evaluateCandidates (stage, batch, plot);
}

void ResponseCurveCache::buildStagePoints (const Snapshot& snapshot, juce::Rectangle<float> plot)
{
    ++counters.stageCurveBuilds;
    updateBase ((int) plot.getWidth());
    base.updateX (plot);

    const FilterResponseModel::PreparedStage stage (snapshot);
    evaluate (stage, base, scratchLevels);

    takeOwnDensePoints (snapshot, plot);
    evaluate (stage, ownDense, ownDenseLevels);

    // The base points and the stage's own dense points in frequency order.
    curvePoints.clear();
    curvePoints.reserve (base.hz.size() + ownDense.hz.size());
    const auto add = [&] (float x, float level) { curvePoints.push_back ({ x, yForLevel (level, plot) }); };
    size_t a = 0;
    for (size_t b = 0; b < ownDense.hz.size(); ++b)
    {
        for (; a < base.hz.size() && base.hz[a] <= ownDense.hz[b]; ++a)
            add (base.x[a], scratchLevels[a]);
        add (ownDense.x[b], ownDenseLevels[b]);
    }
    for (; a < base.hz.size(); ++a)
        add (base.x[a], scratchLevels[a]);
}

//==============================================================================
void ResponseCurveCache::thinRun (const juce::Point<float>* points, size_t count, float tolerance, juce::Path& thinned)
{
    // Walks the run with a fan of slopes from the last kept point: every skipped point
    // narrows the fan to the slopes that pass within the tolerance of it, and a point can
    // end a straight piece only when its own slope lies in the fan (so every skipped
    // point lies within the tolerance of that piece). The first point that cannot end
    // the piece makes the point before it the next one kept. The fan's edges are kept as
    // directions (run, rise) from the anchor and compared by cross products, which needs
    // no division per point. Everything stays in locals: this loop sees every point of
    // every curve drawn.
    if (count < 2)
        return;
    const double tol = (double) tolerance;
    double anchorX = (double) points[0].x, anchorY = (double) points[0].y;
    bool fanBounded = false;
    double lowRun = 1.0, lowRise = 0.0, highRun = 1.0, highRise = 0.0;
    size_t pending = 0; // index of the last point that fitted, 0 for none

    // Does point i fit on a straight piece from the anchor? Narrows the fan when it does.
    const auto fits = [&] (size_t i) -> bool
    {
        const double run = (double) points[i].x - anchorX;
        const double rise = (double) points[i].y - anchorY;
        if (run <= 0.0)
            // In the anchor's own column any straight piece passes the anchor's height,
            // so the point is as far from it as from the anchor; a step back is kept.
            return run == 0.0 && std::abs (rise) <= tol;
        if (fanBounded && (rise * lowRun < lowRise * run || rise * highRun > highRise * run))
            return false;
        const double low = rise - tol, high = rise + tol;
        if (! fanBounded || low * lowRun > lowRise * run)
        {
            lowRun = run;
            lowRise = low;
        }
        if (! fanBounded || high * highRun < highRise * run)
        {
            highRun = run;
            highRise = high;
        }
        fanBounded = true;
        return true;
    };
    const auto keep = [&] (size_t i)
    {
        thinned.lineTo (points[i]);
        anchorX = (double) points[i].x;
        anchorY = (double) points[i].y;
        fanBounded = false;
        pending = 0;
    };

    for (size_t i = 1; i < count; ++i)
    {
        if (fits (i))
        {
            pending = i;
            continue;
        }
        // The piece ends at the last point that fitted; point i starts the next fan.
        if (pending != 0)
        {
            keep (pending);
            if (fits (i))
            {
                pending = i;
                continue;
            }
        }
        keep (i);
    }
    if (pending != 0)
        thinned.lineTo (points[pending]);
}

void ResponseCurveCache::thinForDrawing (const juce::Path& source, float tolerance, juce::Path& thinned)
{
    thinned.clear();
    thinned.preallocateSpace (64);

    // The points of the straight run being gathered; its first is already in `thinned`.
    std::vector<juce::Point<float>> run;
    run.reserve (1024);
    const auto flush = [&]
    {
        thinRun (run.data(), run.size(), tolerance, thinned);
        run.clear();
    };

    juce::Path::Iterator it (source);
    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                flush();
                thinned.startNewSubPath (it.x1, it.y1);
                run.push_back ({ it.x1, it.y1 });
                break;
            case juce::Path::Iterator::lineTo:
                if (run.empty()) // a line on from a closed sub-path: it starts the next run
                    thinned.lineTo (it.x1, it.y1);
                run.push_back ({ it.x1, it.y1 });
                break;
            case juce::Path::Iterator::closePath:
                flush();
                thinned.closeSubPath();
                break;
            case juce::Path::Iterator::quadraticTo:
                flush();
                thinned.quadraticTo (it.x1, it.y1, it.x2, it.y2);
                run.push_back ({ it.x2, it.y2 });
                break;
            case juce::Path::Iterator::cubicTo:
                flush();
                thinned.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                run.push_back ({ it.x3, it.y3 });
                break;
            default: break;
        }
    }
    flush();
}
