#include "engine/stages/StageLiveRecorder.h"

#include "engine/filters/CombCore.h"

void StageLiveRecorder::publish (StageLiveState& record, bool combLimits, double chainSampleRate,
                                 bool motion2Transitioning) const noexcept
{
    const auto& v = values;
    float frequency = v.frequencyHz, minimum = v.minFrequencyHz, maximum = v.maxFrequencyHz;
    float left = v.leftFrequencyHz, right = v.rightFrequencyHz, m2Only = v.m2OnlyFrequencyHz;

    if (combLimits)
    {
        for (auto* f : { &frequency, &minimum, &maximum, &left, &right, &m2Only })
            *f = CombCore::limitFrequency (*f, chainSampleRate);
    }

    const auto relaxed = std::memory_order_relaxed;
    record.frequencyHz.store (frequency, relaxed);
    record.minFrequencyHz.store (minimum, relaxed);
    record.maxFrequencyHz.store (maximum, relaxed);
    record.leftFrequencyHz.store (left, relaxed);
    record.rightFrequencyHz.store (right, relaxed);
    record.motion1Value.store (v.motion1Value, relaxed);
    record.formantAmount.store (v.formantAmount, relaxed);
    record.formantVowel.store (v.formantVowel, relaxed);
    record.gainDb.store (v.gainDb, relaxed);
    record.motion2Value.store (v.motion2Value, relaxed);
    record.motion1RateHz.store (v.motion1RateHz, relaxed);
    record.motion1DepthFactor.store (v.motion1DepthFactor, relaxed);
    record.motion2Transitioning.store (motion2Transitioning ? 1u : 0u, relaxed);
    record.m2OnlyFrequencyHz.store (m2Only, relaxed);
    record.valid.store (1u, relaxed);
}
