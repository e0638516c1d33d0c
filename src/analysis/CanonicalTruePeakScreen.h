#pragma once

namespace kavrin::dsp
{
// Largest |value| of a quartic given by its five Bernstein control points,
// bounded from above by the control polygon after `depth` midpoint subdivisions.
double supAbsBernstein (const double* controlPoints, int depth) noexcept;

// Cheap upper bounds of the true peak of every sample interval, so that the
// expensive polynomial search runs only where it can matter.
class CanonicalTruePeakScreen
{
public:
    static constexpr int kHistory = 95;
    static constexpr int kSubdivisionDepth = 2;

    // Work area needed for a chunk of count samples.
    static constexpr int workSize (int count) noexcept { return 2 * (kHistory + count); }

    // samples: kHistory history samples followed by count chunk samples, oldest
    // first. bounds receives one bound per chunk sample (for the 96-sample window
    // ending at that sample); work must hold workSize (count) doubles.
    static void upperBoundBlock (const double* samples, int count, double* bounds, double* work) noexcept;
};
} // namespace kavrin::dsp
