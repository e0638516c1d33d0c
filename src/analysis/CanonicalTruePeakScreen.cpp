#include "analysis/CanonicalTruePeakScreen.h"

#include "analysis/TruePeakTables.h"

#include <algorithm>
#include <cmath>

namespace kavrin::dsp
{
namespace
{
constexpr int kWindow = CanonicalTruePeakScreen::kHistory + 1;
static_assert (kWindow == detail::kTruePeakTaps);
} // namespace

double supAbsBernstein (const double* b, int depth) noexcept
{
    if (depth < 1)
        return std::max ({ std::abs (b[0]), std::abs (b[1]), std::abs (b[2]), std::abs (b[3]), std::abs (b[4]) });

    // de Casteljau split at the midpoint.
    const double b01 = 0.5 * (b[0] + b[1]), b12 = 0.5 * (b[1] + b[2]);
    const double b23 = 0.5 * (b[2] + b[3]), b34 = 0.5 * (b[3] + b[4]);
    const double b012 = 0.5 * (b01 + b12), b123 = 0.5 * (b12 + b23), b234 = 0.5 * (b23 + b34);
    const double b0123 = 0.5 * (b012 + b123), b1234 = 0.5 * (b123 + b234);
    const double mid = 0.5 * (b0123 + b1234);

    const double left[5] = { b[0], b01, b012, b0123, mid };
    const double right[5] = { mid, b1234, b234, b34, b[4] };
    return std::max (supAbsBernstein (left, depth - 1), supAbsBernstein (right, depth - 1));
}

void CanonicalTruePeakScreen::upperBoundBlock (const double* samples, int count, double* bounds, double* work) noexcept
{
    if (count < 1)
        return;

    // Sliding maximum of |x| over windows of 96: prefix maxima run forward and
    // suffix maxima backward inside aligned blocks of 96, so any window is the
    // larger of one suffix and one prefix.
    const int total = kHistory + count;
    double* prefix = work;
    double* suffix = work + total;

    for (int i = 0; i < total; ++i)
    {
        const double a = std::abs (samples[i]);
        prefix[i] = (i % kWindow == 0) ? a : std::max (prefix[i - 1], a);
    }
    for (int i = total - 1; i >= 0; --i)
    {
        const double a = std::abs (samples[i]);
        suffix[i] = (i == total - 1 || (i + 1) % kWindow == 0) ? a : std::max (suffix[i + 1], a);
    }

    for (int i = 0; i < count; ++i)
    {
        const double* window = samples + i; // oldest first, ends at chunk sample i
        const double windowMax = std::max (suffix[i], prefix[i + kHistory]);

        double control[5];
        for (int j = 0; j < 5; ++j)
        {
            const double* row = detail::kReversed[j];
            double sum = 0.0;
            for (int k = 0; k < kWindow; ++k)
                sum += row[k] * window[k];
            control[j] = sum;
        }

        bounds[i] = windowMax * detail::kTruePeakScreenMargin + supAbsBernstein (control, kSubdivisionDepth);
    }
}
} // namespace kavrin::dsp
