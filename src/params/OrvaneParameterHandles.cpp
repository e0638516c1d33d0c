/*
 * Resolves each global and stage slot once, at construction, by way of its host index. The stored
 * pointers belong to the processor and its parameter state, so the handles must not be used after
 * those are gone.
 */
#include "params/OrvaneParameterHandles.h"

#include "params/OrvaneParamIDs.h"

namespace
{
OrvaneParameterHandle handleAt (juce::AudioProcessorValueTreeState& state, int hostIndex)
{
    // The processor's parameters are in host order: the object is found by its place,
    // and only its raw value by its identifier.
    const auto& id = OrvaneParamIDs::hostParameters()[(size_t) hostIndex].id;
    const auto& parameters = state.processor.getParameters();
    // getUnchecked does no bounds check, hence the test before it.
    auto* parameter = hostIndex < parameters.size()
                          ? dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (hostIndex))
                          : nullptr;
    // A missing object, another type or a different identifier at that place leads to the search
    // by identifier, which gives null if the state has no such parameter.
    if (parameter == nullptr || parameter->paramID != id)
        parameter = state.getParameter (id);
    return { parameter, state.getRawParameterValue (id), id };
}
} // namespace

OrvaneParameterHandles::OrvaneParameterHandles (juce::AudioProcessorValueTreeState& state)
{
    for (int slot = 0; slot < OrvaneParameterSlots::kNumGlobalParamPointers; ++slot)
        globals[(size_t) slot] = handleAt (state, OrvaneParamIDs::hostIndexOf ((GlobalParam) slot));

    for (int s = 0; s < kNumStages; ++s)
        for (int slot = 0; slot < OrvaneParameterSlots::kNumStageParamPointers; ++slot)
            stages[(size_t) s][(size_t) slot] = handleAt (state, OrvaneParamIDs::hostIndexOf (s, (StageParam) slot));
}
