/*
 * Runs each sample through three equal-length running sums in series, with separate state per
 * channel. prepare sizes and zeroes the rings and must come before push gives any output.
 */
#include "analysis/SustainedDcFilter.h"

#include <algorithm>
#include <cmath>

void SustainedDcFilter::prepare (double seconds, double sampleRate)
{
    windowSeconds = seconds;
    stageLength = 0;
    if (std::isfinite (seconds) && seconds > 0.0 && sampleRate > 0.0)
        stageLength = static_cast<int> (std::max<long long> (std::llround (seconds * sampleRate / 3.0), 1));

    // Three averages of length L in series span 3L - 2 samples: L = 4 gives 10.
    settleSamples = minimumRunSamples = stageLength > 0 ? 3 * static_cast<std::int64_t> (stageLength) - 2 : 0;
    filterDelaySeconds = stageLength > 0 && sampleRate > 0.0 ? static_cast<double> (settleSamples) / sampleRate : 0.0;

    for (auto& channel : stages)
        for (auto& stage : channel)
        {
            stage.ring.assign (static_cast<size_t> (stageLength), 0.0);
            stage.index = 0;
            stage.sum = 0.0;
            stage.nonZero = 0;
        }
}

double SustainedDcFilter::push (int channel, double x) noexcept
{
    if (stageLength <= 0)
        return 0.0;

    double input = x;
    for (auto& stage : stages[static_cast<size_t> (channel)])
    {
        double& slot = stage.ring[static_cast<size_t> (stage.index)];
        if (slot != 0.0)
            --stage.nonZero;
        stage.sum -= slot;
        slot = input;
        if (input != 0.0)
            ++stage.nonZero;
        stage.sum += input;
        stage.index = (stage.index + 1) % stageLength;

        double out = stage.sum / stageLength;
        if (std::abs (out) < 1.0e-20)
            out = 0.0;
        // With only zeros in the ring the exact sum is 0, so resetting it here removes the
        // rounding residue that repeated adding and subtracting leaves behind.
        if (stage.nonZero == 0)
        {
            stage.sum = 0.0;
            out = 0.0;
        }
        input = out;
    }
    return input;
}
