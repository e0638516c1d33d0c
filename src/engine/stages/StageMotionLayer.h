#pragma once

#include "engine/modulation/ModulationMapping.h"
#include "engine/motion/MotionLayer.h"
#include "engine/motion/MotionRandomSources.h"
#include "engine/motion/PhaseOffsetRamp.h"
#include "engine/stages/SwitchFade.h"

#include <cstdint>

// One motion layer of one stage (Motion 1 or Motion 2): its phase and random
// streams, its phase offset, and the source, target and scope choices with their
// crossfades. The band holds one for each layer; what only one of them has (Motion
// 1's tempo-sync memory and running global phase) stays with the band.
struct StageMotionLayer
{
    MotionPhase phase;
    MotionRandomSources random;
    std::int64_t seed = 0;
    PhaseOffsetRamp phaseOffset;

    SwitchFade<int> source;       // the stage-scope source
    SwitchFade<int> globalSource; // the shared layer's source, as this stage reads it
    SwitchFade<int> target;
    SwitchFade<bool> scope; // true: global

    // The target weights while no target fade runs; they hold for the block.
    float blockTargetWeights[ModulationMapping::kNumM2Targets] {};

    StageMotionLayer() { restart(); }

    // Restarts the random streams from the seed and the phase from 0.
    void restart() noexcept
    {
        random.restart (seed, seed);
        phase = {};
    }

    // Every choice at its setting, with no fade running.
    void settle (int sourceSetting, int globalSourceSetting, int targetSetting, bool scopeSetting) noexcept
    {
        source.settle (sourceSetting);
        globalSource.settle (globalSourceSetting);
        target.settle (targetSetting);
        scope.settle (scopeSetting);
    }

    // New settings: a changed choice crossfades from the one in effect.
    void change (int sourceSetting, int globalSourceSetting, int targetSetting, bool scopeSetting,
                 int fadeLength) noexcept
    {
        scope.change (scopeSetting, fadeLength);
        source.change (sourceSetting, fadeLength);
        globalSource.change (globalSourceSetting, fadeLength);
        target.change (targetSetting, fadeLength);
    }

    // Whether a source, target or scope crossfade runs.
    bool choiceFading() const noexcept
    {
        return source.isRunning() || globalSource.isRunning() || target.isRunning() || scope.isRunning();
    }

    void countDownFades() noexcept
    {
        scope.countDown();
        source.countDown();
        globalSource.countDown();
        target.countDown();
    }

    static MotionLayer::SourceChoice choiceOf (const SwitchFade<int>& fade, int fadeLength) noexcept
    {
        return { fade.current, fade.from, fade.remaining, fadeLength };
    }

    // The weight of the global set, which may be crossfading.
    float globalWeight (int fadeLength) const noexcept
    {
        return ModulationMapping::globalScopeWeight (scope.current, scope.from, scope.remaining, fadeLength);
    }

    // The target weights while a target fade runs, else the block's.
    void targetWeights (float* weights, int count, int fadeLength) const noexcept
    {
        if (target.remaining > 0)
            ModulationMapping::targetWeights (target.current, target.from, target.remaining, fadeLength, weights,
                                              count);
        else
            std::copy (blockTargetWeights, blockTargetWeights + count, weights);
    }

    // Fixes the block's target weights of a choice that is not fading.
    void holdTargetWeights (int count, int fadeLength) noexcept
    {
        ModulationMapping::targetWeights (target.current, target.from, 0, fadeLength, blockTargetWeights, count);
    }
};
