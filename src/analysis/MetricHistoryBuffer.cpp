/*
 * Sizes and empties a ring of time/value samples while holding its spin lock; both methods rewind
 * writeIndex and put lastTime back to kEmptyLastTime, whatever the ring held before.
 */
#include "analysis/MetricHistoryBuffer.h"

#include <algorithm>

void MetricHistoryBuffer::prepare (std::int32_t optionToUse)
{
    intervalSeconds = kIntervalSeconds;
    option = optionToUse;

    const juce::SpinLock::ScopedLockType scopedLock (lock);
    samples.assign (static_cast<size_t> (kCapacity), Sample {});
    writeIndex = 0;
    lastTime = kEmptyLastTime;
}

void MetricHistoryBuffer::clear() noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    std::fill (samples.begin(), samples.end(), Sample {});
    writeIndex = 0;
    lastTime = kEmptyLastTime;
}
