#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// A ring of time/value samples kept for a metric display. Each buffer has its
// own spin lock; a clear holds it for the whole pass so a reader on another
// thread never sees half a clear.
class MetricHistoryBuffer
{
public:
    struct Sample
    {
        double time = 0.0;
        double value = 0.0;
    };

    static constexpr int kCapacity = 3000;
    static constexpr double kEmptyLastTime = -1.0e9;
    static constexpr double kIntervalSeconds = 0.2;

    // Message thread, while no audio runs: sizes the ring and empties it.
    void prepare (std::int32_t optionToUse);

    // Empties the ring without touching its size.
    void clear() noexcept;

    juce::SpinLock lock;
    std::vector<Sample> samples;
    std::int64_t writeIndex = 0;
    double lastTime = kEmptyLastTime;
    double intervalSeconds = kIntervalSeconds;
    std::int32_t option = 0;
};
