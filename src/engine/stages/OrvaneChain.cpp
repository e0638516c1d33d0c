#include "engine/stages/OrvaneChain.h"

#include <algorithm>

OrvaneChain::OrvaneChain() { motionIntensitySmoother.setCurrentAndTargetValue (1.0f); }

namespace
{
// The intensity ramp is a single-precision constant (959 samples at 48 kHz).
constexpr float kIntensityRampSeconds = 0.02f;
} // namespace

void OrvaneChain::prepare (double newSampleRate, int blockSize, int numChannels)
{
    for (auto& band : bands)
        band.prepare (newSampleRate, blockSize, numChannels);

    sampleRate = newSampleRate;

    for (int k = 0; k < kNumStages; ++k)
    {
        bands[(size_t) k].motion1.seed = 1000 + k;
        bands[(size_t) k].motion2.seed = 2000 + k;
    }

    sidechainEnvelope.assign ((size_t) blockSize, 0.0f);
    sidechainDetector.prepare (newSampleRate);
    globalM1.prepare (blockSize);
    globalM2.prepare (blockSize);

    motionIntensityBuffer.assign ((size_t) blockSize, 1.0f);
    motionIntensitySmoother.reset (newSampleRate, kIntensityRampSeconds);
    motionIntensitySmoother.setCurrentAndTargetValue (snapshot.motionIntensityPercent * 0.01f);

    // Restarts every band from its seeds, the global motion and the sidechain state.
    reset();
}

void OrvaneChain::reset() noexcept
{
    for (auto& band : bands)
        band.reset();
    // As in a new chain, the next block starts at its own settings: every stage enabled
    // there starts as a stage just switched on does, and Motion Intensity starts at its
    // value. Values may have changed since the last block (a host restores a state between
    // deactivating and activating), and no glide from what was held before carries over.
    stageEnabledLast.fill (false);
    motionIntensityTaken = false;

    globalM1.restart (900001, 900002);
    globalM2.restart (900003, 900004);
    sidechainDetector.reset();

    std::fill (sidechainEnvelope.begin(), sidechainEnvelope.end(), 0.0f);

    for (auto& record : stageLiveStates)
        record.valid.store (0u, std::memory_order_relaxed);
}

void OrvaneChain::runFirstPass (const std::array<StageRawValues, kNumStages>& raw) noexcept
{
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
        stageEnabledLast[s] = bands[s].runFirstPass (raw[s], snapshot, stageEnabledLast[s]);
}

void OrvaneChain::updateGlobalMotionRates() noexcept
{
    const auto& s = snapshot;
    globalM1.setRate (s.globalModTempoSync, s.globalModSyncDivision, s.globalModRateHz,
                      OrvaneParameters::fallbackOf<OrvaneParameterSlots::gGlobalModRateHz>(), s.bpm, s.timeSigNumerator,
                      s.timeSigDenominator);
    globalM2.setRate (s.globalM2TempoSync, s.globalM2SyncDivision, s.globalM2RateHz,
                      OrvaneParameters::fallbackOf<OrvaneParameterSlots::gGlobalM2RateHz>(), s.bpm, s.timeSigNumerator,
                      s.timeSigDenominator);
    globalM1Increment = globalM1.increment (sampleRate);
    globalM2Increment = globalM2.increment (sampleRate);
}

void OrvaneChain::runSidechainDetector (const juce::AudioBuffer<float>& sidechain, const juce::AudioBuffer<float>& main,
                                        int numSamples) noexcept
{
    // The block's attack and release, recomputed only when they changed.
    sidechainDetector.setTimes (snapshot.sidechainAttackMs, snapshot.sidechainReleaseMs);

    sidechainDetector.process (
        main.getArrayOfReadPointers(), main.getNumChannels(), main.getNumSamples(), sidechain.getArrayOfReadPointers(),
        sidechain.getNumChannels(), sidechain.getNumSamples(), snapshot.sidechainInputSource, snapshot.sidechainLevelDb,
        snapshot.sidechainThresholdDb, numSamples, sidechainEnvelope.data(), (int) sidechainEnvelope.size());
}

void OrvaneChain::fillMotionIntensity (int numSamples) noexcept
{
    // Only enabled stages read the buffer, each block's entries after this block's fill:
    // with none enabled the smoother only moves on.
    const bool read = std::find (stageEnabledLast.begin(), stageEnabledLast.end(), true) != stageEnabledLast.end();
    const int count = std::min (numSamples, (int) motionIntensityBuffer.size());
    if (! motionIntensitySmoother.isSmoothing())
    {
        if (count > 0 && read)
            std::fill (motionIntensityBuffer.begin(), motionIntensityBuffer.begin() + count,
                       motionIntensitySmoother.getNextValue());
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const float value = motionIntensitySmoother.getNextValue();
        if (read)
            motionIntensityBuffer[(size_t) i] = value;
    }
}

void OrvaneChain::processStages (float* const* channels, int numChannels, int numSamples) noexcept
{
    const bool liveWanted = stageLiveStatesWanted.load (std::memory_order_relaxed);

    StageBlockInputs inputs;
    inputs.motionIntensity = motionIntensityBuffer.empty() ? nullptr : motionIntensityBuffer.data();
    inputs.motionIntensitySize = (int) motionIntensityBuffer.size();
    inputs.sidechainEnvelope = sidechainEnvelope.empty() ? nullptr : sidechainEnvelope.data();
    inputs.sidechainEnvelopeSize = (int) sidechainEnvelope.size();
    inputs.globalM1 = &globalM1;
    inputs.globalM2 = &globalM2;
    inputs.globalM1Increment = globalM1Increment;
    inputs.globalM2Increment = globalM2Increment;
    inputs.chunkScratch = &stageChunkScratch;

    // The global random buffers are filled only for a block in which a stage may read them.
    bool m1RandomRead = false, m2RandomRead = false;
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (stageEnabledLast[s])
        {
            m1RandomRead = m1RandomRead || bands[s].mayReadGlobalRandom (bands[s].motion1.globalSource);
            m2RandomRead = m2RandomRead || bands[s].mayReadGlobalRandom (bands[s].motion2.globalSource);
        }
    }
    if (m1RandomRead)
        globalM1.fillPendingBuffers();
    if (m2RandomRead)
        globalM2.fillPendingBuffers();

    // Every enabled stage's block first, but for the filter steps of settled stages, which
    // need no audio: their steps are then run side by side where two or more of them
    // follow one another (stages that are off between them pass the audio on unchanged),
    // where the processor has the lanes for it.
    std::array<bool, kNumStages> inLanes {};
    const bool lanesRun = settledLanesAllowed && SettledStageLanes::available();
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (! stageEnabledLast[s])
            continue;
        bands[s].beginProcess (numChannels, inputs);
        inLanes[s] = lanesRun && bands[s].takeSettledLane (numSamples, inputs, laneStages[s]);
    }

    lastBlockLaneStages = 0;
    std::array<int, kNumStages> run {};
    int runLength = 0;
    const auto finishRun = [&]
    {
        if (runLength > 1)
        {
            std::array<SettledStageLanes::Stage, kNumStages> stages;
            for (int k = 0; k < runLength; ++k)
                stages[(size_t) k] = laneStages[(size_t) run[(size_t) k]];
            SettledStageLanes::run (stages.data(), runLength, channels, numChannels, numSamples);
            lastBlockLaneStages += runLength;
        }
        else if (runLength == 1)
        {
            bands[(size_t) run[0]].finishSettled (channels, numSamples);
        }
        runLength = 0;
    };

    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (! stageEnabledLast[s])
            continue;
        if (inLanes[s])
        {
            run[(size_t) runLength++] = (int) s;
            continue;
        }
        finishRun();
        bands[s].finishProcess (channels, numSamples, inputs);
    }
    finishRun();

    if (liveWanted)
        for (size_t s = 0; s < (size_t) kNumStages; ++s)
        {
            if (stageEnabledLast[s])
                bands[s].publishLiveState (stageLiveStates[s], sampleRate);
            else
                stageLiveStates[s].valid.store (0u, std::memory_order_relaxed);
        }
}

void OrvaneChain::advanceGlobalMotion (int numSamples) noexcept
{
    globalM1.advance (numSamples, globalM1Increment);
    globalM2.advance (numSamples, globalM2Increment);
}
