/*
 * Gives each smoother the ramp length from the row at its Id; resonance, past the linear range, is
 * set separately.
 */
#include "engine/stages/StageSmoothers.h"

void StageSmoothers::prepare (double sampleRate) noexcept
{
    for (int id = 0; id < kNumLinear; ++id)
        linear[(size_t) id].reset (sampleRate, StageSmootherRows::kRows[id].rampSeconds);
    resonanceSmoother.reset (sampleRate, StageSmootherRows::kRows[resonance].rampSeconds);
}
