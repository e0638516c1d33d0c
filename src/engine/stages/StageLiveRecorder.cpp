/*
 * Sends a stage's gathered values to its shared record, with the comb's limit put on the
 * frequencies when asked.
 */
#include "engine/stages/StageLiveRecorder.h"

#include "engine/filters/CombCore.h"

void StageLiveRecorder::publish (StageLiveState& record, bool combLimits, double chainSampleRate,
                                 bool motion2Transitioning) const noexcept
{
    // Limits go on a copy, because startBlock() opens the next block's range from the unlimited
    // values.frequencyHz.
    auto published = values;
    if (combLimits)
    {
        for (auto* f : { &published.frequencyHz, &published.minFrequencyHz, &published.maxFrequencyHz,
                         &published.leftFrequencyHz, &published.rightFrequencyHz, &published.m2OnlyFrequencyHz })
            *f = CombCore::limitFrequency (*f, chainSampleRate);
    }

    // The flag travels separately, as StageLiveValues has no field for it.
    record.publish (published, motion2Transitioning);
}
