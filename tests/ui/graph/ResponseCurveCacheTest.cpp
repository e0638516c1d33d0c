/*
 * Holds the curve cache to a plain reference: the same curves computed point by point with the
 * graph component's static functions. One group of tests builds stage and composite paths through
 * the cache, compares them exactly with that reference and counts point evaluations to show what
 * was reused. Another fixes the size of the frequency grid and the extra dense points that sharp
 * features add to it. The last group checks the reduced curves meant for drawing, measuring how
 * far the points left out lie from the line that replaces them. The helpers that take a path apart
 * and measure those distances rely on x never decreasing along a curve.
 */
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/graph/ResponseSnapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Graph = OrvaneResponseGraphComponent;
using Snapshot = Graph::Snapshot;
using ResponseSnapshots::stage;
using Snapshots = Graph::Snapshots;

// At three grid points per pixel the width of 1218 gives 3654 points before any dense ones, the
// base number the grid tests count from.
const juce::Rectangle<float> kPlot { 14.0f, 12.0f, 1218.0f, 266.0f };

// Mixes stages that add dense points to the grid (peak, notch, comb, formant) with stages that add
// none, so that a change to one slot can be seen to leave the others' curves right. Slot 7 is only
// 40 % mixed, which brings the mix into the levels as well.
Snapshots eightMixedStages()
{
    Snapshots s;
    s[0] = stage (0, 120.0f, 0.7f);
    s[1] = stage (6, 900.0f, 6.0f, 9.0f);
    s[2] = stage (3, 2500.0f, 12.0f);
    s[3] = stage (7, 60.0f, 1.0f);
    s[3].combFeedback = 0.8f;
    s[3].combDamping = 0.2f;
    s[4] = stage (8, 700.0f, 4.0f);
    s[4].formantVowel = 1.5f;
    s[4].formantAmount = 0.9f;
    s[5] = stage (9, 4000.0f, 3.0f);
    s[6] = stage (5, 8000.0f, 0.7f, -6.0f);
    s[7] = stage (1, 300.0f, 4.0f);
    s[7].mixPercent = 40.0f;
    return s;
}

// What the curves are by definition: every stage evaluated at every frequency of the grid.
::testing::AssertionResult sameAsDirect (const Snapshots& snapshots, juce::Rectangle<float> plot,
                                         const std::array<juce::Path, 8>& paths, const juce::Path& composite)
{
    // All eight stages share one grid, built from the whole set, so the dense points of one stage
    // appear in the paths of the others too. A curve made on a grid of its own would not compare
    // equal here.
    const auto grid = Graph::buildFrequencyGrid (snapshots, (int) plot.getWidth());
    for (size_t s = 0; s < 8; ++s)
    {
        const auto& snapshot = snapshots[s];
        const auto expected = snapshot.enabled ? Graph::buildPathFromFrequencies (
                                  grid, plot, [&] (double f) { return Graph::stageLevelDb (snapshot, f); })
                                               : juce::Path();
        // The comparison is exact, with no tolerance, so levels taken from the cache must give the
        // very same coordinates as fresh ones. A disabled stage must leave an empty path, which
        // also catches a curve left over from a step in which the stage was still on.
        if (! (paths[s] == expected))
            return ::testing::AssertionFailure() << "stage " << s + 1 << " differs from the direct evaluation";
    }
    const auto expected = Graph::buildPathFromFrequencies (
        grid, plot, [&] (double f) { return Graph::compositeLevelDb (snapshots, f); });
    if (! (composite == expected))
        return ::testing::AssertionFailure() << "the composite differs from the direct evaluation";
    return ::testing::AssertionSuccess();
}
} // namespace

// The cache keeps levels per point set and rebuilds only what a change touches; after
// any sequence of changes its curves are the direct evaluation's, point for point.
TEST (ResponseCurveCache, CurvesEqualTheDirectEvaluationThroughASequenceOfChanges)
{
    using Change = std::function<void (Snapshots&, juce::Rectangle<float>&)>;
    struct Step
    {
        const char* name;
        Change change;
    };
    // The changes add up: each one edits the snapshots and plot as the step before left them. The
    // taller plot keeps the width and therefore the grid, so only the mapping to y changes. NaN is
    // unequal to itself, so the feedback step covers a value that a plain comparison of old and
    // new settings can never match, and the rate step after it runs with that NaN still in place.
    const Step steps[] = {
        { "eight mixed stages", [] (auto&, auto&) {} },
        { "the peak moves (its dense points move)", [] (auto& s, auto&) { s[1].frequencyHz = 1700.0f; } },
        { "only the peak's gain changes", [] (auto& s, auto&) { s[1].gainDb = -12.0f; } },
        { "the notch is switched off", [] (auto& s, auto&) { s[2] = Snapshot {}; } },
        { "the notch comes back elsewhere", [] (auto& s, auto&) { s[2] = stage (3, 150.0f, 30.0f); } },
        { "a new rate for every stage",
          [] (auto& s, auto&)
          {
              for (auto& x : s)
                  x.sampleRate = 96000.0;
          } },
        { "a narrower plot", [] (auto&, auto& p) { p.setWidth (900.0f); } },
        { "a taller plot", [] (auto&, auto& p) { p.setHeight (400.0f); } },
        { "a comb feedback that is not a number",
          [] (auto& s, auto&) { s[3].combFeedback = std::numeric_limits<float>::quiet_NaN(); } },
        { "the comb's rate alone differs", [] (auto& s, auto&) { s[3].sampleRate = 44100.0; } },
        { "every stage off",
          [] (auto& s, auto&)
          {
              for (auto& x : s)
                  x = Snapshot {};
          } },
    };

    // The cache and the output paths live through all steps, so anything stale from an earlier
    // step shows up as a difference in a later one.
    ResponseCurveCache cache;
    auto snapshots = eightMixedStages();
    auto plot = kPlot;
    std::array<juce::Path, 8> paths;
    juce::Path composite;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change (snapshots, plot);
        cache.buildStaticCurves (snapshots, plot, paths, composite);
        EXPECT_TRUE (sameAsDirect (snapshots, plot, paths, composite));
    }
}

// Counts work instead of shapes: one point evaluation is one stage computed at one grid frequency,
// and the differences between counter readings show which levels were taken from the cache.
TEST (ResponseCurveCache, AChangeEvaluatesOnlyWhatItTouches)
{
    ResponseCurveCache cache;
    auto snapshots = eightMixedStages();
    std::array<juce::Path, 8> paths;
    juce::Path composite;
    cache.buildStaticCurves (snapshots, kPlot, paths, composite);
    const auto gridSize = (std::int64_t) Graph::buildFrequencyGrid (snapshots, 1218).size();
    // The first build has nothing to reuse and evaluates eight stages over the whole grid. The
    // composite adds nothing to the count, so it has to come from the stage levels already
    // computed.
    EXPECT_EQ (cache.getCounters().pointEvaluations, 8 * gridSize);

    // A gain leaves the grid as it is: the peak alone is evaluated again.
    auto before = cache.getCounters().pointEvaluations;
    snapshots[1].gainDb = 3.0f;
    cache.buildStaticCurves (snapshots, kPlot, paths, composite);
    EXPECT_EQ (cache.getCounters().pointEvaluations - before, gridSize);

    // A move of the peak: the peak everywhere, the seven others on its 24 new points.
    before = cache.getCounters().pointEvaluations;
    // The peak takes its 24 dense points along from around 900 Hz to around 5 kHz. As many leave
    // the grid as join it, so gridSize still holds, and the other seven stages need 7 * 24 = 168
    // evaluations for the new points.
    snapshots[1].frequencyHz = 5000.0f;
    cache.buildStaticCurves (snapshots, kPlot, paths, composite);
    EXPECT_EQ (cache.getCounters().pointEvaluations - before, gridSize + 7 * 24);
    // The right count alone would not show that kept levels ended up at the right frequencies
    // after the grid shifted, so the curves are compared as well.
    EXPECT_TRUE (sameAsDirect (snapshots, kPlot, paths, composite));
}

TEST (ResponseCurveCache, StageCurveIsTheDirectEvaluationOnItsOwnGrid)
{
    ResponseCurveCache cache;
    const auto mixed = eightMixedStages();
    juce::Path path;
    for (size_t s = 0; s < 8; ++s)
    {
        SCOPED_TRACE (testing::Message() << "stage " << s + 1);
        // Only the one stage is set, so the grid carries the dense points of that stage and none
        // of the others'. The curve therefore can have fewer points than the same stage has when
        // all eight are built together.
        Snapshots own {};
        own[s] = mixed[s];
        const auto grid = Graph::buildFrequencyGrid (own, (int) kPlot.getWidth());
        const auto expected = Graph::buildPathFromFrequencies (
            grid, kPlot, [&] (double f) { return Graph::stageLevelDb (mixed[s], f); });
        cache.buildStageCurve (mixed[s], kPlot, path);
        EXPECT_TRUE (path == expected);
    }
}

TEST (ResponseCurveCache, GridSizesAndDenseFeatures)
{
    struct WidthCase
    {
        int width;
        size_t points;
    };
    // The grid has three points per pixel but at least 600: 200 px gives exactly 600, 201 px gives
    // 603, and a plot of width 0 still gets a usable grid.
    for (const auto& c : { WidthCase { 0, 600 }, WidthCase { 150, 600 }, WidthCase { 200, 600 }, WidthCase { 201, 603 },
                           WidthCase { 1218, 3654 }, WidthCase { 1638, 4914 } })
    {
        const auto grid = Graph::buildFrequencyGrid ({}, c.width);
        // Stops the test on a wrong size, because front() and back() below need a grid that is not
        // empty.
        ASSERT_EQ (grid.size(), c.points) << c.width;
        EXPECT_FLOAT_EQ (grid.front(), 20.0f);
        EXPECT_FLOAT_EQ (grid.back(), 20000.0f);
        EXPECT_TRUE (std::is_sorted (grid.begin(), grid.end()));
    }

    auto comb = [] (float hz, double rate)
    {
        auto s = stage (7, hz, 1.0f, 0.0f, rate);
        s.combFeedback = 0.9f;
        return s;
    };
    auto formant = stage (8, 1000.0f, 4.0f);
    formant.formantAmount = 1.0f;
    auto offRate = stage (6, 1000.0f);
    // Apart from its rate this is the same 1 kHz peak that adds 24 points in the first case, so a
    // count of 0 comes from the rate alone.
    offRate.sampleRate = 0.0;

    struct DenseCase
    {
        const char* name;
        std::vector<Snapshot> stages;
        size_t densePoints;
    };
    // The numbers are what each set adds to the 3654 points of a 1218 px plot. Comb teeth stop at
    // half the sample rate, so 2 kHz spacing at 16 kHz has 4 teeth up to 8 kHz. The more teeth in
    // these cases, the fewer points each one gets: 24 for 4 teeth, 12 for 40, 6 for 300. The 30
    // kHz peak lies below half its 96 kHz rate and is left out only because the grid ends at 20
    // kHz.
    const DenseCase cases[] = {
        { "two peaks on one frequency keep both sets", { stage (6, 1000.0f), stage (6, 1000.0f) }, 48 },
        { "a notch", { stage (3, 440.0f, 20.0f) }, 24 },
        { "a comb at 30 Hz: 300 teeth up to 9 kHz, 6 points each", { comb (30.0f, 48000.0) }, 1800 },
        { "a comb at 100 Hz at 8 kHz: 40 teeth to Nyquist, 12 points each", { comb (100.0f, 8000.0) }, 480 },
        { "a comb at 2 kHz at 16 kHz: 4 teeth, 24 points each", { comb (2000.0f, 16000.0) }, 96 },
        { "a formant: three formants", { formant }, 72 },
        { "shelves, passes and all-pass add nothing",
          { stage (0, 1000.0f), stage (1, 1000.0f), stage (2, 1000.0f), stage (4, 1000.0f, 2, 6),
            stage (5, 1000.0f, 2, 6), stage (9, 1000.0f) },
          0 },
        { "a peak beyond 20 kHz adds nothing", { stage (6, 30000.0f, 2.0f, 6.0f, 96000.0) }, 0 },
        { "a disabled stage or an unusable rate adds nothing", { Snapshot {}, offRate }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Snapshots snapshots {};
        // Fills the first slots and leaves the rest at their defaults, which add no points. A case
        // may list at most eight stages, the size of the array.
        std::copy (c.stages.begin(), c.stages.end(), snapshots.begin());
        EXPECT_EQ (Graph::buildFrequencyGrid (snapshots, 1218).size(), 3654 + c.densePoints);
    }

    // The points around a feature span Q's half-width either side of it (at most a
    // quarter octave), evenly on a log scale.
    for (float q : { 1.0f, 24.0f, 3000.0f })
    {
        std::vector<float> points;
        ResponseCurveCache::appendDensePoints (stage (6, 1000.0f, q), points);
        // The half-width is in octaves and is also kept from shrinking below 0.002. Q 1 gives 6,
        // cut to 0.25, so the points run from about 841 to 1189 Hz; Q 24 gives exactly 0.25, and Q
        // 3000 exactly 0.002, about 998.6 to 1001.4 Hz.
        const double halfWidth = std::clamp (6.0 / std::max (q, 1.0f), 0.002, 0.25);
        ASSERT_EQ (points.size(), 24u);
        EXPECT_NEAR (points.front(), 1000.0 * std::exp2 (-halfWidth), 1e-3) << q;
        EXPECT_NEAR (points.back(), 1000.0 * std::exp2 (halfWidth), 1e-3) << q;
    }
}

namespace
{
// Splits a path into one list of points per sub-path. Closing elements are skipped, so a closed
// outline looks the same as an open one in the result.
std::vector<std::vector<juce::Point<float>>> subPathsOf (const juce::Path& path)
{
    std::vector<std::vector<juce::Point<float>>> result;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            result.emplace_back();
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            result.back().push_back ({ it.x1, it.y1 });
    }
    return result;
}

// The vertical distance from p to the nearest piece of a polyline that spans p's column.
float verticalDistance (const std::vector<juce::Point<float>>& line, juce::Point<float> p)
{
    // A point whose column no piece spans stays infinitely far away, so a thinned line that stops
    // short fails the tolerance check instead of passing unnoticed.
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 1; i < line.size(); ++i)
    {
        const auto a = line[i - 1], b = line[i];
        // Both ends count as inside, so a point at a shared x is measured against the pieces on
        // either side and against a vertical piece between them.
        if (p.x < a.x || p.x > b.x)
            continue;
        // A vertical piece has no slope to interpolate along and would divide by zero below. The
        // distance is 0 within its span and otherwise runs to the nearer end: (5, 200.01) is 0.01
        // away from a piece between (5, 10) and (5, 200).
        if (b.x == a.x)
            best = std::min (best, p.y < std::min (a.y, b.y)   ? std::min (a.y, b.y) - p.y
                                   : p.y > std::max (a.y, b.y) ? p.y - std::max (a.y, b.y)
                                                               : 0.0f);
        else
            best = std::min (best, std::abs (a.y + (b.y - a.y) * (p.x - a.x) / (b.x - a.x) - p.y));
    }
    return best;
}
} // namespace

// A curve is stroked from a thinned copy: only points of the curve, its ends kept, and
// every point left out within the tolerance of what is drawn in its place.
TEST (ResponseCurveCache, ThinnedCurvesStayWithinTheToleranceOfEveryPoint)
{
    using Points = std::vector<juce::Point<float>>;
    const auto polyline = [] (int n, const std::function<juce::Point<float> (int)>& at)
    {
        Points points;
        for (int i = 0; i < n; ++i)
            points.push_back (at (i));
        return points;
    };
    struct Case
    {
        const char* name;
        std::vector<Points> subPaths;
        size_t mostKept; // per sub-path
    };
    // Straight lines must shrink to their two ends, while the bump may keep 200 of its 3654
    // points. For the comb and the jump the limit is the full number of points, so those two test
    // accuracy only. The jump also has a repeated point and several points in one column, where a
    // slope cannot be formed.
    const Case cases[] = {
        { "a flat line of 3654 points",
          { polyline (3654, [] (int i) { return juce::Point<float> (i / 3.0f, 145.0f); }) },
          2 },
        { "a slope", { polyline (1000, [] (int i) { return juce::Point<float> (i / 3.0f, 10.0f + i * 0.07f); }) }, 2 },
        { "a smooth bump",
          { polyline (3654,
                      [] (int i) {
                          // The top of the bump is at i = 1800, which is x 614 and y 65.
                          return juce::Point<float> (14 + i / 3.0f,
                                                     145 - 80 * std::exp (-std::pow ((i - 1800) / 300.0f, 2.0f)));
                      }) },
          200 },
        { "comb teeth, one every 4 px",
          { polyline (3654, [] (int i) { return juce::Point<float> (i / 3.0f, 150 + 60 * std::sin (i * 0.5236f)); }) },
          3654 },
        { "a jump within one column and repeated points",
          { { { 0, 10 }, { 5, 10 }, { 5, 10 }, { 5, 200 }, { 5, 200.01f }, { 10, 200 }, { 20, 200 } } },
          7 },
        { "two sub-paths", { { { 0, 0 }, { 1, 1 }, { 2, 2 } }, { { 0, 50 }, { 1, 50 }, { 2, 50 } } }, 2 },
    };
    constexpr float tolerance = 0.05f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Path source;
        for (const auto& sub : c.subPaths)
        {
            source.startNewSubPath (sub.front());
            for (size_t i = 1; i < sub.size(); ++i)
                source.lineTo (sub[i]);
        }
        juce::Path thinned;
        ResponseCurveCache::thinForDrawing (source, tolerance, thinned);

        const auto kept = subPathsOf (thinned);
        // Must hold before the loop, which uses the same index for the thinned and the original
        // sub-paths.
        ASSERT_EQ (kept.size(), c.subPaths.size());
        for (size_t s = 0; s < kept.size(); ++s)
        {
            const auto& original = c.subPaths[s];
            EXPECT_EQ (kept[s].front(), original.front());
            EXPECT_EQ (kept[s].back(), original.back());
            EXPECT_LE (kept[s].size(), c.mostKept);
            for (const auto& p : kept[s])
                EXPECT_NE (std::find (original.begin(), original.end(), p), original.end());
            float worst = 0.0f;
            for (const auto& p : original)
                worst = std::max (worst, verticalDistance (kept[s], p));
            // The extra 0.1 % leaves room for float rounding in the measurement itself.
            EXPECT_LE (worst, tolerance * 1.001f);
        }
    }

    // A closed outline (the spectrum's area) keeps its closing.
    juce::Path area;
    area.startNewSubPath (0, 0);
    area.lineTo (10, 0);
    area.lineTo (10, 10);
    area.closeSubPath();
    juce::Path thinnedArea;
    ResponseCurveCache::thinForDrawing (area, tolerance, thinnedArea);
    // subPathsOf skips closing elements, so the outline is tested by a hit instead: (8, 2) lies
    // inside the triangle, on the right of its diagonal y = x.
    EXPECT_TRUE (thinnedArea.contains (8.0f, 2.0f));
}

namespace
{
// Gives an empty list unless the path is exactly one sub-path, so the check for empty points in
// the test below also fails on a curve broken into pieces.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    const auto subPaths = subPathsOf (path);
    return subPaths.size() == 1 ? subPaths.front() : std::vector<juce::Point<float>> {};
}

// The distance from p to the nearest point of a polyline running left to right (on a
// steep piece far less than the vertical distance: what a stroke shows), looked for
// within a few pixels' columns.
float distanceToLine (const std::vector<juce::Point<float>>& line, juce::Point<float> p)
{
    // Pieces wholly outside this window are more than 3 px away from p, so leaving them out cannot
    // change a result of 3 px or less, and the test's limit is 1 px.
    constexpr float reach = 3.0f;
    float best = std::numeric_limits<float>::infinity();
    const auto first = std::lower_bound (line.begin(), line.end(), p.x - reach,
                                         [] (juce::Point<float> a, float x) { return a.x < x; });
    // Starts with the piece that ends at the first point inside the window, but never before index
    // 1, as each piece needs the point before it. It stops once a piece begins beyond the window,
    // which is only right while x never decreases.
    for (auto i = (size_t) std::max<std::ptrdiff_t> (first - line.begin(), 1);
         i < line.size() && line[i - 1].x <= p.x + reach; ++i)
    {
        const auto a = line[i - 1], b = line[i];
        const auto d = b - a;
        const float lengthSquared = d.x * d.x + d.y * d.y;
        // Projects p onto the piece and clamps to its ends; a piece of zero length, from repeated
        // points, uses its start instead of dividing by zero. On a steep piece from (0, 0) to (1,
        // 100), the point (1, 50) gives t of about 0.5 and a distance of about 0.5 px, where the
        // vertical distance would be 50.
        const float t = lengthSquared > 0.0f
                            ? std::clamp (((p - a).x * d.x + (p - a).y * d.y) / lengthSquared, 0.0f, 1.0f)
                            : 0.0f;
        best = std::min (best, p.getDistanceFrom (a + d * t));
    }
    return best;
}
} // namespace

// A live curve is drawn from the points of the stage's full curve its shape needs. Where
// that skips a point the line drawn passes within a pixel of it, narrow notches and
// high-Q peaks keep their depth, and a smooth curve costs a fraction of the evaluations.
TEST (ResponseCurveCache, DrawnStageCurveStaysWithinAPixelOfTheFullCurve)
{
    using ResponseSnapshots::combStage;
    using ResponseSnapshots::formantStage;
    const auto mixed = [] (Snapshot s, float mixPercent)
    {
        s.mixPercent = mixPercent;
        return s;
    };
    struct Case
    {
        const char* name;
        Snapshot stage;
        bool smooth; // costs at most a third of the full curve's evaluations
    };
    // The frequency written in a row is replaced in the loop, so a row really sets the type, Q,
    // gain, mix and the comb or formant settings. The disabled row must still give a curve with
    // points, unlike buildStaticCurves, which leaves a disabled stage's path empty.
    const Case cases[] = {
        { "low pass", stage (0, 1000.0f, 0.7f), true },
        { "low pass, Q 50", stage (0, 1000.0f, 50.0f), false },
        { "band pass, Q 40", stage (1, 1000.0f, 40.0f), false },
        { "high pass, Q 20000", stage (2, 1000.0f, 20000.0f), false },
        { "wide notch", stage (3, 1000.0f, 0.5f), true },
        { "narrow notch, Q 50", stage (3, 1000.0f, 50.0f), false },
        { "notch, Q 20000", stage (3, 1000.0f, 20000.0f), false },
        { "notch at 40 % mix", mixed (stage (3, 1000.0f, 30.0f), 40.0f), false },
        { "low shelf +12 dB", stage (4, 1000.0f, 0.7f, 12.0f), true },
        { "high shelf -18 dB", stage (5, 1000.0f, 2.0f, -18.0f), true },
        { "peak +24 dB, Q 50", stage (6, 1000.0f, 50.0f, 24.0f), false },
        { "peak -24 dB, Q 50", stage (6, 1000.0f, 50.0f, -24.0f), false },
        { "peak +6 dB, Q 1", stage (6, 1000.0f, 1.0f, 6.0f), true },
        { "comb, feedback 0.9", combStage (1000.0f, 0.9f, 0.2f), false },
        { "comb at 30 Hz, feedback -0.95", combStage (30.0f, -0.95f, 0.0f), false },
        { "formant", formantStage (1.5f, 1.0f), false },
        { "all-pass at 50 % mix, Q 20", mixed (stage (9, 1000.0f, 20.0f), 50.0f), false },
        { "disabled", Snapshot {}, true },
    };
    // Off-grid frequencies across the range, and both ends.
    const float frequencies[] = { 20.0f, 57.3f, 333.3f, 1234.5f, 4321.0f, 11111.0f, 19999.0f };
    // The larger plot has more grid points and stretches the same difference in dB over more
    // pixels, which makes the one-pixel limit harder to keep.
    const juce::Rectangle<float> plots[] = { kPlot, { 14.0f, 12.0f, 1672.0f, 790.0f } };

    ResponseCurveCache cache;
    for (const auto& c : cases)
        for (const float hz : frequencies)
            for (const auto& plot : plots)
            {
                SCOPED_TRACE (testing::Message() << c.name << " at " << hz << " Hz, " << plot.getWidth() << " px");
                auto snapshot = c.stage;
                snapshot.frequencyHz = hz;
                juce::Path full, drawn;
                cache.buildStageCurve (snapshot, plot, full);
                // Read after the full curve is built, so that the difference covers the drawn
                // curve alone.
                const auto before = cache.getCounters().pointEvaluations;
                cache.buildDrawnStageCurve (snapshot, plot, 0.05f, drawn);
                const auto evaluations = cache.getCounters().pointEvaluations - before;

                const auto fullPoints = pointsOf (full), drawnPoints = pointsOf (drawn);
                ASSERT_FALSE (drawnPoints.empty());
                EXPECT_EQ (drawnPoints.front(), fullPoints.front());
                EXPECT_EQ (drawnPoints.back(), fullPoints.back());
                // Every point drawn is a point of the full curve, exactly.
                for (const auto& p : drawnPoints)
                {
                    auto it = std::lower_bound (fullPoints.begin(), fullPoints.end(), p,
                                                [] (auto a, auto b) { return a.x < b.x; });
                    // The search goes by x only, and several points of the full curve can share an
                    // x with different y, so it walks on through that column to the matching one.
                    while (it != fullPoints.end() && it->x == p.x && it->y != p.y)
                        ++it;
                    ASSERT_TRUE (it != fullPoints.end() && *it == p) << p.x << ", " << p.y;
                }
                float worst = 0.0f;
                for (const auto& p : fullPoints)
                    worst = std::max (worst, distanceToLine (drawnPoints, p));
                EXPECT_LE (worst, 1.0f);
                // Multiplying instead of dividing keeps integer rounding out of the limit: a low
                // pass on the 1218 px plot has 3654 points and may cost at most 1218 evaluations.
                // Sharp shapes are held to the one-pixel limit but not to a cost.
                if (c.smooth)
                    EXPECT_LE (evaluations * 3, (std::int64_t) fullPoints.size());
            }
}
