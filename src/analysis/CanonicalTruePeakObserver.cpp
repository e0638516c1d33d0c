/*
 * Turns each incoming sample into the peak magnitude of one interval between samples. A push
 * shifts the history, multiplies it by the table to get polynomial coefficients, then searches
 * that polynomial on a coarse grid and narrows the best spot. The search methods read the
 * coefficients left by the latest push, and clear must separate unrelated streams.
 */
#include "analysis/CanonicalTruePeakObserver.h"

#include "analysis/TruePeakTables.h"

#include <algorithm>
#include <cmath>

namespace kavrin::dsp
{
// The loops below index the table by these constants, so a mismatch would read out of bounds.
static_assert (detail::kTruePeakTaps == CanonicalTruePeakObserver::kWindow);
static_assert (detail::kTruePeakPolyRows == CanonicalTruePeakObserver::kDegree + 1);

void CanonicalTruePeakObserver::clear() noexcept
{
    history.fill (0.0);
    coefficients.fill (0.0);
    samplesPushed = 0;
    primingCount = 0;
}

CanonicalTruePeakObserver::Step CanonicalTruePeakObserver::push (double x) noexcept
{
    // Copies from the back because the ranges overlap; a forward copy would smear the newest
    // value.
    std::copy_backward (history.begin(), history.end() - 1, history.end());
    history[0] = x;

    for (int c = 0; c <= kDegree; ++c)
    {
        const double* row = detail::kCanonicalTruePeakPoly[c];
        double sum = 0.0;
        for (int k = 0; k < kWindow; ++k)
            sum += row[k] * history[static_cast<size_t> (k)];
        coefficients[static_cast<size_t> (c)] = sum;
    }

    double mu = 0.0, peak = 0.0;
    searchBestMu (mu, peak);

    if (primingCount < kWindow)
        ++primingCount;

    Step step;
    step.peak = peak;
    // With 100 samples pushed before this one and mu 0.25, the position is 52.75.
    step.position = static_cast<double> (samplesPushed) - kLatency - mu;
    step.primed = primingCount >= kWindow;
    ++samplesPushed;
    return step;
}

double CanonicalTruePeakObserver::evaluate (double mu) const noexcept
{
    double acc = 0.0;
    for (double c : coefficients)
        acc = acc * mu + c;
    return acc;
}

// Each step drops a third of the bracket, so 26 steps shrink a width of 0.5 to about 0.000013. It
// assumes one maximum inside the bracket.
void CanonicalTruePeakObserver::refine (double lower, double upper, double& mu, double& peak) const noexcept
{
    double a = lower, b = upper;
    for (int i = 0; i < kRefineSteps; ++i)
    {
        const double t = (b - a) / 3.0;
        const double m1 = a + t, m2 = b - t;
        if (std::abs (evaluate (m2)) > std::abs (evaluate (m1)))
            a = m1;
        else
            b = m2;
    }
    mu = 0.5 * (a + b);
    peak = std::abs (evaluate (mu));
}

void CanonicalTruePeakObserver::searchBestMu (double& mu, double& peak) const noexcept
{
    // Starting below zero lets silence select mu 0.
    double bestMu = 0.0, best = -1.0;
    for (double m : { 0.0, 0.25, 0.5, 0.75 })
    {
        const double v = std::abs (evaluate (m));
        if (v > best)
        {
            best = v;
            bestMu = m;
        }
    }

    refine (std::max (bestMu - 0.25, 0.0), std::min (bestMu + 0.25, 1.0), mu, peak);

    // A peak near the far end of the interval is only reachable from mu = 0 by
    // wrapping around: the coarse grid has no point at 1.
    if (bestMu - 0.25 < 0.0)
    {
        double farMu = 0.0, farPeak = 0.0;
        refine (0.75, 1.0, farMu, farPeak);
        if (farPeak > peak)
        {
            mu = farMu;
            peak = farPeak;
        }
    }
}
} // namespace kavrin::dsp
