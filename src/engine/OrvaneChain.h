#pragma once

#include "engine/OrvaneBand.h"
#include "engine/StageLiveState.h"

#include <array>
#include <atomic>

// The eight stages in series plus the chain-wide working state of the block road.
class OrvaneChain
{
public:
    static constexpr int kNumStages = 8;
    // About log2 0.8: a stage sits at 0.8 x Focus while Spread is 1.
    static constexpr float kDefaultOctaveOffset = -0.321928f;

    OrvaneChain() = default;

    std::array<OrvaneBand, kNumStages> bands;
    std::array<bool, kNumStages> stageEnabledLast {};
    std::array<StageLiveState, kNumStages> stageLiveStates;
    std::atomic<bool> stageLiveStatesWanted { false };
    double sampleRate = 44100.0;
};
