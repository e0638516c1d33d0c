#pragma once

#include "params/OrvaneParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>

// One parameter as the editor reaches it: the object a control's gestures and writes
// go through, its raw (denormalised) value for polling, and its identifier for the
// value-tree attachments.
struct OrvaneParameterHandle
{
    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<float>* raw = nullptr;
    juce::String id;

    // The raw value (relaxed); NaN when the parameter is absent, so that every
    // reader's fallback applies.
    float load() const noexcept
    {
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : std::numeric_limits<float>::quiet_NaN();
    }
};

// Every parameter of the table by its slot, looked up once from the parameter state:
// a panel names a parameter by its slot (gFocusHz, sOctaveOffset of stage 3) and never
// spells its identifier.
class OrvaneParameterHandles
{
public:
    using GlobalParam = OrvaneParameterSlots::GlobalParam;
    using StageParam = OrvaneParameterSlots::StageParam;
    static constexpr int kNumStages = OrvaneParameters::kNumStages;

    explicit OrvaneParameterHandles (juce::AudioProcessorValueTreeState& state);

    const OrvaneParameterHandle& global (GlobalParam slot) const noexcept { return globals[(size_t) slot]; }
    // stageIndex 0..7.
    const OrvaneParameterHandle& stage (int stageIndex, StageParam slot) const noexcept
    {
        return stages[(size_t) stageIndex][(size_t) slot];
    }

private:
    std::array<OrvaneParameterHandle, OrvaneParameterSlots::kNumGlobalParamPointers> globals;
    std::array<std::array<OrvaneParameterHandle, OrvaneParameterSlots::kNumStageParamPointers>, kNumStages> stages;

    JUCE_DECLARE_NON_COPYABLE (OrvaneParameterHandles)
};
