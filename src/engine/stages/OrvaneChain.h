#pragma once

#include "engine/stages/BlockSnapshot.h"
#include "engine/motion/GlobalMotionLayer.h"
#include "engine/stages/OrvaneBand.h"
#include "engine/common/OrvaneSmoothedValue.h"
#include "engine/modulation/SidechainDetector.h"
#include "engine/stages/StageLiveState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// The eight stages in series plus the chain-wide working state of the block road.
class OrvaneChain
{
public:
    static constexpr int kNumStages = 8;
    static constexpr float kDefaultOctaveOffset = OrvaneParameters::kDefaultOctaveOffset;

    OrvaneChain();

    // Sizes every per-sample buffer to blockSize, prepares the bands, seeds their motion
    // and resets the chain. Allocates.
    void prepare (double sampleRate, int blockSize, int numChannels);

    // Restarts the bands' filters and motion and the chain-wide signal state.
    void reset() noexcept;

    // Stage pass 1 for all eight stages, enabled or not.
    void runFirstPass (const std::array<StageRawValues, kNumStages>& raw) noexcept;

    // The block's Motion Intensity as a factor: the smoother glides to it, except in
    // the first block the chain processes, which starts at it (its value before, 100 %,
    // is no setting).
    void aimMotionIntensity (float factor) noexcept
    {
        if (motionIntensityTaken)
        {
            motionIntensitySmoother.setTargetValue (factor);
            return;
        }
        motionIntensitySmoother.setCurrentAndTargetValue (factor);
        motionIntensityTaken = true;
    }

    // Global motion rates of the block (after stage pass 1).
    void updateGlobalMotionRates() noexcept;
    // Fills sidechainEnvelope for the block from the sidechain or main signal.
    void runSidechainDetector (const juce::AudioBuffer<float>& sidechain, const juce::AudioBuffer<float>& main,
                               int numSamples) noexcept;
    // Fills motionIntensityBuffer from motionIntensitySmoother.
    void fillMotionIntensity (int numSamples) noexcept;
    // Stage pass 2: every enabled stage over the whole block, in series, in place.
    void processStages (float* const* channels, int numChannels, int numSamples) noexcept;
    // Advances the global random motion streams and phases; their buffers are filled
    // when a stage next reads them.
    void advanceGlobalMotion (int numSamples) noexcept;

    std::array<OrvaneBand, kNumStages> bands;
    // Off, every settled stage runs its filters on its own settled road; tests compare.
    bool settledLanesAllowed = true;
    // How many stages the last block ran side by side in the settled lanes.
    int lastBlockLaneStages = 0;
    // The chunk scratch the stages share (they run one after another).
    StageChunkScratch stageChunkScratch;
    std::array<bool, kNumStages> stageEnabledLast {};
    BlockSnapshot snapshot;
    // The filter steps of the block's settled stages, as the settled lanes take them.
    std::array<SettledStageLanes::Stage, kNumStages> laneStages {};
    GlobalMotionLayer globalM1;
    GlobalMotionLayer globalM2;
    MotionPhase::Step globalM1Increment = 0;
    MotionPhase::Step globalM2Increment = 0;
    SidechainDetector sidechainDetector;
    std::vector<float> sidechainEnvelope;
    LinearSmoothedValue motionIntensitySmoother;
    // Whether a block has set the intensity yet (preparation and reset leave it).
    bool motionIntensityTaken = false;
    std::vector<float> motionIntensityBuffer;
    std::array<StageLiveState, kNumStages> stageLiveStates;
    std::atomic<bool> stageLiveStatesWanted { false };
    double sampleRate = 44100.0;
};
