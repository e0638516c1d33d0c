/*
 * Keeps a ring, a running sum and a non-zero count for every stage, so the work per push does not
 * grow with the window length set in prepare.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Three cascaded moving averages per channel; output 0 while unconfigured.
class SustainedDcFilter
{
public:
    void prepare (double windowSeconds, double sampleRate);
    double push (int channel, double x) noexcept;

    int stageLength = 0;
    std::int64_t settleSamples = 0, minimumRunSamples = 0;
    double filterDelaySeconds = 0.0, windowSeconds = 0.0;

private:
    struct Stage
    {
        std::vector<double> ring;
        int index = 0;
        double sum = 0.0;
        int nonZero = 0;
    };
    std::array<std::array<Stage, 3>, 2> stages;
};
