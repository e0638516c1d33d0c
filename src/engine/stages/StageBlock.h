#pragma once

#include "engine/filters/FormantCore.h"
#include "engine/filters/SVFCore.h"
#include "engine/modulation/ModulationMapping.h"
#include "engine/motion/GlobalMotionLayer.h"

using StageModulation = ModulationMapping::StageModulation;

// The amplitude of a peak stage's gain and the Q its coefficients take.
struct StagePeakShape
{
    float amplitude = 1.0f;
    float q = 1.0f;
};

// The scratch of a stage's chunk road, written and read within one chunk of one stage:
// a chunk of samples' modulation, plan (the gain's shapes and each channel's
// coefficients) and raw outputs by channel waiting for their saturation. The stages of
// a chain run one after another, so they share one, which then stays in cache.
struct StageChunkScratch
{
    static constexpr int kChunk = 32;
    static constexpr int kChannels = 2;

    alignas (32) float rawChunk[kChannels][kChunk] {};
    StageModulation chunkModulation[kChunk];
    // The chunk's motion evaluation phases and the mapping's lanes.
    alignas (16) float chunkPhases1[kChunk] {};
    alignas (16) float chunkPhases2[kChunk] {};
    ModulationMapping::RestingLanes restingLanes;
    static_assert (kChunk <= ModulationMapping::RestingLanes::kMaxLanes, "a chunk fits the lanes");
    // Per sample, a peak's band weight (A - 1/A) or a shelf's factor (A^2 - 1).
    alignas (16) float chunkPeakScales[kChunk] {};
    alignas (16) float chunkShelfFactors[kChunk] {};
    SvfCoefficientBatch chunkCoefficients[kChannels];
    FormantCore::ChunkScratch formantScratch;
    static_assert (FormantCore::kMaxChunk >= kChunk, "a chunk fits the formants' scratch");
    static_assert (SvfCoefficientBatch::kMaxCount >= kChunk, "a chunk's coefficients fit one batch");
};

// What the chain hands every enabled stage for one block. Vectors may be absent
// (null): a missing intensity counts as 1 and a missing envelope as 0.
struct StageBlockInputs
{
    const float* motionIntensity = nullptr;
    int motionIntensitySize = 0;
    const float* sidechainEnvelope = nullptr;
    int sidechainEnvelopeSize = 0;
    // The global motion layers (absent: their values read 0) and their per-sample phase steps.
    const GlobalMotionLayer* globalM1 = nullptr;
    const GlobalMotionLayer* globalM2 = nullptr;
    MotionPhase::Step globalM1Increment = 0;
    MotionPhase::Step globalM2Increment = 0;
    // Scratch the stages share (absent: the stage takes its own).
    StageChunkScratch* chunkScratch = nullptr;

    // Sample i's Motion Intensity factor and sidechain envelope.
    float intensityAt (int i) const noexcept
    {
        return motionIntensity != nullptr && i < motionIntensitySize ? motionIntensity[i] : 1.0f;
    }
    float envelopeAt (int i) const noexcept
    {
        return sidechainEnvelope != nullptr && i < sidechainEnvelopeSize ? sidechainEnvelope[i] : 0.0f;
    }
};
