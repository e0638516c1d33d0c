/*
 * Checks an interpolating peak reader, and the block bound that goes with it, against signals
 * whose continuous peak is known. The observer takes one sample per push and reports the peak of
 * the curve interpolated within its last 96 samples, with a position in samples; results count
 * once primed is set. The screen takes a block with its history in front and must return, for each
 * sample, a bound no lower than the observer's peak there. The table test pins the interpolation
 * coefficients themselves.
 */
#include "analysis/CanonicalTruePeakObserver.h"
#include "analysis/CanonicalTruePeakScreen.h"
#include "analysis/TruePeakTables.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kavrin::dsp::CanonicalTruePeakObserver;
using kavrin::dsp::CanonicalTruePeakScreen;

namespace
{
constexpr double kPi = 3.141592653589793;

double sinc (double x) { return x == 0.0 ? 1.0 : std::sin (kPi * x) / (kPi * x); }

struct Peak
{
    double value = 0.0, position = 0.0, largestSample = 0.0;
};

// Pushes a whole signal through a fresh observer and keeps the highest peak; on an exact tie the
// first one stays. Unprimed steps are skipped, because a window that is not yet full would see the
// start of the signal as a jump.
Peak observe (const std::vector<double>& x)
{
    CanonicalTruePeakObserver observer;
    Peak best;
    for (double v : x)
    {
        best.largestSample = std::max (best.largestSample, std::abs (v));
        const auto step = observer.push (v);
        if (step.primed && step.peak > best.value)
        {
            best.value = step.peak;
            best.position = step.position;
        }
    }
    return best;
}
} // namespace

TEST (CanonicalTruePeakObserver, TablesInterpolateExactlyAtBothEnds)
{
    using namespace kavrin::dsp::detail;
    for (int k = 0; k < kTruePeakTaps; ++k)
    {
        double atOne = 0.0;
        for (int c = 0; c < kTruePeakPolyRows; ++c)
            atOne += kCanonicalTruePeakPoly[c][k];
        // The last row holds the constant terms, so it is the filter at mu = 0, which picks tap
        // 47; the sum of all rows is the filter at mu = 1, which picks tap 48. kReversed stores
        // the taps in the opposite direction, so its first row has the one at 95 - 47 = 48.
        EXPECT_EQ (kCanonicalTruePeakPoly[kTruePeakPolyRows - 1][k], k == 47 ? 1.0 : 0.0);
        EXPECT_NEAR (atOne, k == 48 ? 1.0 : 0.0, 1e-12) << "tap " << k;

        // Bernstein end points are the two bounding samples (forward order).
        EXPECT_EQ (kReversed[0][k], k == 48 ? 1.0 : 0.0);
        EXPECT_EQ (kReversed[4][k], k == 47 ? 1.0 : 0.0);
    }
    for (int j = 0; j < kTruePeakScreenRows; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < kTruePeakTaps; ++k)
            sum += kReversed[j][k];
        // Taps that sum to one pass a constant signal at unchanged level.
        EXPECT_NEAR (sum, 1.0, 1e-3) << "row " << j;
    }
}

TEST (CanonicalTruePeakObserver, AnalyticTruePeaks)
{
    struct Case
    {
        const char* name;
        double cyclesPerSample, phase, expectedPeak, tolerance;
    };
    // At fs/4 and 45 degrees each sample has magnitude 0.7071, so a reading of 1.0 must come from
    // the curve between samples. The tolerance is wider at 0.4 fs, as a filter of finite length is
    // less exact close to half the sample rate.
    const Case sines[] = {
        { "fs/4, 45 degrees off the crests", 0.25, kPi / 4.0, 1.0, 1e-3 },
        { "fs/8, 22.5 degrees off", 0.125, kPi / 8.0, 1.0, 1e-3 },
        { "fs/3, 30 degrees off", 1.0 / 3.0, kPi / 6.0, 1.0, 1e-3 },
        { "0.1 fs", 0.1, 0.3, 1.0, 1e-3 },
        { "0.4 fs", 0.4, 0.7, 1.0, 3e-3 },
    };

    for (const auto& c : sines)
    {
        std::vector<double> x (600);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = std::sin (2.0 * kPi * c.cyclesPerSample * static_cast<double> (n) + c.phase);
        const auto peak = observe (x);
        EXPECT_NEAR (peak.value, c.expectedPeak, c.tolerance) << c.name;
        if (c.cyclesPerSample == 0.25)
        {
            EXPECT_NEAR (peak.largestSample, std::sqrt (0.5), 1e-9);
        }
    }

    // A click band-limited to fs/4, centred half-way between two samples: every
    // sample is at most sinc(1/4) = 0.9003, the signal itself reaches 1.0 there.
    const double centre = 300.5;
    std::vector<double> click (700);
    for (size_t n = 0; n < click.size(); ++n)
        click[n] = sinc ((static_cast<double> (n) - centre) / 2.0);
    const auto peak = observe (click);
    EXPECT_NEAR (peak.largestSample, sinc (0.25), 1e-9);
    EXPECT_NEAR (peak.value, 1.0, 1e-3);
    EXPECT_NEAR (peak.position, centre, 1e-3);
}

TEST (CanonicalTruePeakObserver, SilenceReadsZeroAndPrimingTakes96Samples)
{
    CanonicalTruePeakObserver observer;
    for (int n = 0; n < 200; ++n)
    {
        const auto step = observer.push (0.0);
        EXPECT_EQ (step.peak, 0.0);
        // n counts from 0, so n = 95 is the 96th push.
        EXPECT_EQ (step.primed, n >= 95) << n;
        if (n == 100)
        {
            EXPECT_NEAR (step.position, 100.0 - 47.0, 1e-5); // the search on silence settles at mu = 0
        }
    }
}

TEST (CanonicalTruePeakScreen, BoundsNeverFallBelowTheRefinedPeak)
{
    juce::Random random (5);
    const int count = 700;
    struct Signal
    {
        const char* name;
        std::vector<double> samples;
    };
    std::vector<Signal> signals;
    signals.push_back ({ "noise", {} });
    signals.push_back ({ "0.45 fs sine", {} });
    signals.push_back ({ "clipped square", {} });
    for (int n = 0; n < CanonicalTruePeakScreen::kHistory + count; ++n)
    {
        signals[0].samples.push_back (random.nextDouble() * 2.0 - 1.0);
        signals[1].samples.push_back (std::sin (2.0 * kPi * 0.45 * n + 0.3));
        signals[2].samples.push_back ((n / 7) % 2 == 0 ? 0.99 : -0.99);
    }

    for (const auto& s : signals)
    {
        std::vector<double> bounds (count), work (static_cast<size_t> (CanonicalTruePeakScreen::workSize (count)));
        CanonicalTruePeakScreen::upperBoundBlock (s.samples.data(), count, bounds.data(), work.data());

        // The observer is first fed the same history that heads the block, so that step i and
        // bounds[i] describe the same sample.
        CanonicalTruePeakObserver observer;
        for (int n = 0; n < CanonicalTruePeakScreen::kHistory; ++n)
            observer.push (s.samples[static_cast<size_t> (n)]);

        int violations = 0;
        // Smallest margin between bound and peak over the block. Without this second check a bound
        // that is merely huge would pass.
        double slack = 1.0e9;
        for (int i = 0; i < count; ++i)
        {
            const auto step = observer.push (s.samples[static_cast<size_t> (CanonicalTruePeakScreen::kHistory + i)]);
            if (bounds[static_cast<size_t> (i)] < step.peak)
                ++violations;
            slack = std::min (slack, bounds[static_cast<size_t> (i)] - step.peak);
        }
        EXPECT_EQ (violations, 0) << s.name;
        EXPECT_LT (slack, 0.05) << s.name << ": the bound should stay close";
    }
}

TEST (CanonicalTruePeakScreen, BernsteinBoundCoversTheQuartic)
{
    const double b[5] = { 0.2, -1.0, 0.9, 0.4, -0.3 };
    double largest = 0.0;
    for (int i = 0; i <= 1000; ++i)
    {
        const double t = i / 1000.0, u = 1.0 - t;
        const double q = b[0] * u * u * u * u + 4 * b[1] * t * u * u * u + 6 * b[2] * t * t * u * u
                         + 4 * b[3] * t * t * t * u + b[4] * t * t * t * t;
        largest = std::max (largest, std::abs (q));
    }
    // Depth 0 is the largest coefficient magnitude, here 1.0 from -1.0. It covers the curve
    // because the Bernstein weights are non-negative and sum to one. The quartic itself reaches
    // just 0.3, at t = 1, so depth 2 has room to be tighter but must still cover it.
    EXPECT_EQ (kavrin::dsp::supAbsBernstein (b, 0), 1.0);
    const double depth2 = kavrin::dsp::supAbsBernstein (b, 2);
    EXPECT_GE (depth2, largest);
    EXPECT_LT (depth2, 1.0);
}
