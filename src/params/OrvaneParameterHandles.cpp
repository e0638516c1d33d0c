#include "params/OrvaneParameterHandles.h"

#include "params/OrvaneParamIDs.h"

namespace
{
OrvaneParameterHandle handleFor (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return { state.getParameter (id), state.getRawParameterValue (id), id };
}
} // namespace

OrvaneParameterHandles::OrvaneParameterHandles (juce::AudioProcessorValueTreeState& state)
{
    for (int slot = 0; slot < OrvaneParameterSlots::kNumGlobalParamPointers; ++slot)
        globals[(size_t) slot] = handleFor (state,
                                            OrvaneParamIDs::parameterId (OrvaneParameters::spec ((GlobalParam) slot)));

    for (int s = 0; s < kNumStages; ++s)
        for (int slot = 0; slot < OrvaneParameterSlots::kNumStageParamPointers; ++slot)
            stages[(size_t) s][(size_t) slot] = handleFor (
                state, OrvaneParamIDs::parameterId (OrvaneParameters::spec ((StageParam) slot), s + 1));
}
