/*
 * Measures how much level a stereo signal loses when folded to mono, over a window that slides one
 * bucket at a time. prepare turns the times into sample counts, feed adds samples to the open
 * bucket, and closeBucket moves the sums into a ring and derives a Window record once enough
 * buckets have closed. Nothing is measured until prepare accepts its settings and sets active. The
 * generation counter rises on every prepare and reset and is stamped into each record, which tells
 * records of different runs apart.
 */
#include "analysis/MonoFoldWindowAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrin::dsp
{
namespace
{
constexpr double kRangeTolerance = 1.000000001;

bool isPositiveFinite (double x) noexcept { return std::isfinite (x) && x > 0.0; }
} // namespace

void MonoFoldWindowAnalyzer::prepare (double newSampleRate, double windowSeconds, double bucketSeconds)
{
    bool valid = isPositiveFinite (newSampleRate) && isPositiveFinite (windowSeconds)
                 && isPositiveFinite (bucketSeconds);
    std::int64_t newBucketSamples = 0, newBucketsPerWindow = 0;

    if (valid)
    {
        const double samplesPerBucket = newSampleRate * bucketSeconds;
        const double bucketsInWindow = windowSeconds / bucketSeconds;
        // Keeps both quotients inside the 64-bit range, since llround has no defined result beyond
        // it.
        valid = samplesPerBucket < 9.0e18 && bucketsInWindow < 9.0e18;
        if (valid)
        {
            newBucketSamples = std::max<std::int64_t> (std::llround (samplesPerBucket), 1);
            newBucketsPerWindow = std::max<std::int64_t> (std::llround (bucketsInWindow), 1);
            // Dividing the limit instead of multiplying the counts avoids an overflow. At 44100
            // Hz, 0.05 s windows and 0.01 s buckets give 441 samples per bucket, 5 buckets and
            // 2205 samples per window.
            valid = std::llround (bucketsInWindow) <= kMaxBuckets
                    && kMaxWindowSamples / newBucketsPerWindow >= newBucketSamples;
        }
    }

    // Rejected settings also discard an earlier valid configuration, leaving the object inactive.
    if (! valid)
    {
        makeEmpty();
        return;
    }

    sampleRate = newSampleRate;
    bucketSamples = newBucketSamples;
    bucketsPerWindow = newBucketsPerWindow;
    windowSamples = bucketSamples * bucketsPerWindow;

    const auto buckets = static_cast<size_t> (bucketsPerWindow);
    bucketLeftPower.assign (buckets, 0.0);
    bucketRightPower.assign (buckets, 0.0);
    bucketProduct.assign (buckets, 0.0);
    bucketNonFinite.assign (buckets, 0);
    leftSamples.assign (static_cast<size_t> (windowSamples), 0.0f);
    rightSamples.assign (static_cast<size_t> (windowSamples), 0.0f);
    windows.assign (kWindowRingSize, Window {});
    generation.fetch_add (1, std::memory_order_release);

    clearAccumulators();
    windowWriteIndex = 0;
    active = windowSamples > 0;
}

void MonoFoldWindowAnalyzer::makeEmpty()
{
    sampleRate = kEmptySampleRate;
    bucketSamples = bucketsPerWindow = windowSamples = 0;
    bucketLeftPower.clear();
    bucketRightPower.clear();
    bucketProduct.clear();
    bucketNonFinite.clear();
    leftSamples.clear();
    rightSamples.clear();
    windows.clear();
    generation.fetch_add (1, std::memory_order_release);

    clearAccumulators();
    windowWriteIndex = 0;
    active = false;
}

// Starts a new run without changing sizes. The finished windows and their write index stay, so
// older records remain readable and differ by generation.
void MonoFoldWindowAnalyzer::reset (std::int64_t newStartSample) noexcept
{
    generation.fetch_add (1, std::memory_order_release);
    std::fill (bucketLeftPower.begin(), bucketLeftPower.end(), 0.0);
    std::fill (bucketRightPower.begin(), bucketRightPower.end(), 0.0);
    std::fill (bucketProduct.begin(), bucketProduct.end(), 0.0);
    std::fill (bucketNonFinite.begin(), bucketNonFinite.end(), std::uint8_t { 0 });
    std::fill (leftSamples.begin(), leftSamples.end(), 0.0f);
    std::fill (rightSamples.begin(), rightSamples.end(), 0.0f);
    clearAccumulators();
    startSample = newStartSample;
}

void MonoFoldWindowAnalyzer::clearAccumulators() noexcept
{
    openLeftPower = openRightPower = openProduct = 0.0;
    openNonFinite = false;
    bucketFill = 0;
    bucketsClosed = 0;
    samplesWritten = 0;
    samplesWrittenPublished.store (0, std::memory_order_release);
}

void MonoFoldWindowAnalyzer::feed (const float* left, const float* right, int n) noexcept
{
    if (! active || bucketSamples <= 0 || windowSamples <= 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        float l = left[i], r = right[i];
        // One NaN or infinity would spoil the sums of the whole bucket, so it counts as silence
        // and the bucket is marked instead.
        if (! std::isfinite (l))
        {
            openNonFinite = true;
            l = 0.0f;
        }
        if (! std::isfinite (r))
        {
            openNonFinite = true;
            r = 0.0f;
        }

        const double dl = l, dr = r;
        openLeftPower += dl * dl;
        openRightPower += dr * dr;
        openProduct += dl * dr;

        const auto slot = static_cast<size_t> (samplesWritten % windowSamples);
        leftSamples[slot] = l;
        rightSamples[slot] = r;
        ++samplesWritten;

        if (++bucketFill >= bucketSamples)
            closeBucket();
    }

    // Published once per call, after the samples are stored, so a reader that acquires this count
    // also sees the samples behind it.
    samplesWrittenPublished.store (samplesWritten, std::memory_order_release);
}

// Returns the fold loss in dB of the window that just completed, or NaN while there is none.
double MonoFoldWindowAnalyzer::closeBucket() noexcept
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    if (bucketsPerWindow <= 0)
        return nan;

    const auto slot = static_cast<size_t> (bucketsClosed % bucketsPerWindow);
    bucketLeftPower[slot] = openLeftPower;
    bucketRightPower[slot] = openRightPower;
    bucketProduct[slot] = openProduct;
    bucketNonFinite[slot] = openNonFinite ? 1 : 0;
    openLeftPower = openRightPower = openProduct = 0.0;
    openNonFinite = false;
    bucketFill = 0;
    ++bucketsClosed;

    // With 5 buckets per window the first four closings end here. The fifth yields the first
    // window, and every later closing yields another that overlaps it by four buckets.
    if (bucketsClosed < bucketsPerWindow)
        return nan;

    double sumLeft = 0.0, sumRight = 0.0, sumProduct = 0.0;
    bool nonFinite = false;
    for (size_t b = 0; b < static_cast<size_t> (bucketsPerWindow); ++b)
    {
        sumLeft += bucketLeftPower[b];
        sumRight += bucketRightPower[b];
        sumProduct += bucketProduct[b];
        nonFinite = nonFinite || bucketNonFinite[b] != 0;
    }

    const double length = static_cast<double> (windowSamples);
    Window w;
    w.generation = generation.load (std::memory_order_relaxed);
    // Positions count from the last reset and the end is exclusive. After seven buckets of 441
    // samples, a 2205-sample window covers 882 up to 3087.
    w.endSample = bucketsClosed * bucketSamples;
    w.startSample = w.endSample - windowSamples;
    w.lengthSamples = windowSamples;
    w.startPlusEnd = w.startSample + w.endSample;
    w.meanSquareLeft = sumLeft / length;
    w.meanSquareRight = sumRight / length;
    w.meanProduct = sumProduct / length;
    w.leftActive = w.meanSquareLeft > 0.0;
    w.rightActive = w.meanSquareRight > 0.0;
    if (nonFinite)
        w.flags |= kFlagNonFiniteInput;

    // A silent channel makes m zero and the ratio non-finite; the validity test below then keeps
    // it out of the record.
    const double m = std::sqrt (w.meanSquareLeft * w.meanSquareRight);
    const double ratio = w.meanProduct / m;
    w.correlationValid = m > 0.0 && m < infinity && std::isfinite (ratio);
    if (w.correlationValid)
    {
        // Rounding can push the ratio slightly past 1, which the clamp absorbs; only a larger
        // excess is flagged.
        if (std::abs (ratio) > kRangeTolerance)
            w.flags |= kFlagOutOfRange;
        w.correlation = std::clamp (ratio, -1.0, 1.0);
    }

    const double s = w.meanSquareLeft + w.meanSquareRight;
    // The power of left plus right is s times (1 + b). Identical channels give b = 1, unrelated
    // channels or a single active one give 0, and opposite channels give -1.
    const double b = 2.0 * w.meanProduct / s;
    w.foldValid = isPositiveFinite (s) && std::isfinite (b);
    if (w.foldValid)
    {
        if (std::abs (b) > kRangeTolerance)
            w.flags |= kFlagOutOfRange;
        w.foldCoefficient = std::clamp (b, -1.0, 1.0);
        // The power of (left + right) / 2 relative to the average channel power. For b = -0.5 the
        // gain is 0.25, about -6.02 dB, while the loss below is about 3.01 dB. The loss is
        // measured against the summed channel powers and never falls below 0, so a positive b
        // reads as no loss.
        w.monoGain = (1.0 + w.foldCoefficient) * 0.5;
        w.monoGainDb = w.monoGain > 0.0 ? 10.0 * std::log10 (w.monoGain) : -infinity;
        const double folded = 1.0 + w.foldCoefficient;
        w.foldLossDb = folded > 0.0 ? std::max (-10.0 * std::log10 (folded), 0.0) : infinity;
        if (w.monoGain <= 0.0)
            w.flags |= kFlagMonoCancels;
    }
    else
    {
        // Reached when both channels are silent, for example; NaN keeps that apart from a measured
        // loss of 0 dB.
        w.foldCoefficient = 0.0;
        w.monoGain = w.monoGainDb = w.foldLossDb = nan;
    }

    windows[static_cast<size_t> (windowWriteIndex % kWindowRingSize)] = w;
    ++windowWriteIndex;
    return w.foldLossDb;
}

// An n of 0 is the newest window. The remainder can be negative in C++, hence the correction:
// before any window is written, n = 0 gives -1 and so the last slot, still a default record. The
// ring must have been prepared, since makeEmpty leaves it without elements.
const MonoFoldWindowAnalyzer::Window& MonoFoldWindowAnalyzer::recentWindow (int n) const noexcept
{
    const auto index = (windowWriteIndex - 1 - n) % kWindowRingSize;
    return windows[static_cast<size_t> (index < 0 ? index + kWindowRingSize : index)];
}
} // namespace kavrin::dsp
