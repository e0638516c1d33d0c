#pragma once

// The hard limit at the end of the road: every sample beyond -0.5 dBFS is held at
// the threshold and every non-finite sample becomes silence. It remembers whether
// it acted until the meter side takes that activity.
class OutputSafetyCeiling
{
public:
    // 10^(-0.5 / 20) in single precision.
    static constexpr float kThreshold = 0.94406086f;

    void prepare() noexcept;
    void reset() noexcept;

    // Limits channels[0 .. numChannels) over numSamples samples in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Whether the ceiling clamped or replaced anything since the last call; clears that record.
    bool takeActivity() noexcept;

    float threshold = kThreshold;
    bool clampFlag = false;
    bool nonFiniteFlag = false;
};
