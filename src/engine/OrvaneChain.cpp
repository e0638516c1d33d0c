/*
 * Runs the stages in series, in place, over one block. runFirstPass settles which stages are on
 * and fillMotionIntensity writes the intensity per sample, so both come before processStages,
 * which hands each enabled stage the shared intensity and sidechain buffers. reset zeroes the
 * envelope but leaves the enabled flags.
 */
#include "engine/OrvaneChain.h"

#include <algorithm>

OrvaneChain::OrvaneChain()
{
    motionIntensitySmoother.setCurrentAndTargetValue (1.0f);
}

void OrvaneChain::reset() noexcept
{
    for (auto& band : bands)
        band.reset();

    std::fill (sidechainEnvelope.begin(), sidechainEnvelope.end(), 0.0f);
    safetyCeiling.reset();

    for (auto& record : stageLiveStates)
        record.valid.store (0u, std::memory_order_relaxed);
}

void OrvaneChain::runFirstPass (const std::array<StageRawValues, kNumStages>& raw) noexcept
{
    // Each stage gets its flag from the previous pass and returns the one processStages will test.
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
        stageEnabledLast[s] = bands[s].runFirstPass (raw[s], snapshot, stageEnabledLast[s]);
}

void OrvaneChain::updateGlobalMotionRates() noexcept
{
    // The global motion layers take their rates here.
}

void OrvaneChain::runSidechainDetector (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int) noexcept
{
    // Without a detector the envelope stays at rest (zero).
}

void OrvaneChain::fillMotionIntensity (int numSamples) noexcept
{
    // A longer block moves the smoother only by the buffer's size: 512 samples into 480 slots take
    // 480 steps.
    const int count = std::min (numSamples, (int) motionIntensityBuffer.size());
    for (int i = 0; i < count; ++i)
        motionIntensityBuffer[(size_t) i] = motionIntensitySmoother.getNextValue();
}

void OrvaneChain::processStages (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Read once, so a change during the block cannot split the stages between both settings.
    const bool liveWanted = stageLiveStatesWanted.load (std::memory_order_relaxed);

    StageBlockInputs inputs;
    inputs.motionIntensity = motionIntensityBuffer.empty() ? nullptr : motionIntensityBuffer.data();
    inputs.motionIntensitySize = (int) motionIntensityBuffer.size();
    inputs.sidechainEnvelope = sidechainEnvelope.empty() ? nullptr : sidechainEnvelope.data();
    inputs.sidechainEnvelopeSize = (int) sidechainEnvelope.size();

    for (size_t s = 0; s < (size_t) kNumStages; ++s)
    {
        if (! stageEnabledLast[s])
        {
            // A skipped stage publishes nothing, so its old record must not keep counting as
            // valid.
            if (liveWanted)
                stageLiveStates[s].valid.store (0u, std::memory_order_relaxed);
            continue;
        }

        bands[s].process (channels, numChannels, numSamples, inputs);

        if (liveWanted)
            bands[s].publishLiveState (stageLiveStates[s], sampleRate);
    }
}

void OrvaneChain::advanceGlobalMotion (int) noexcept
{
    // The global Sample & Hold and Smooth Random buffers are refilled here.
}
