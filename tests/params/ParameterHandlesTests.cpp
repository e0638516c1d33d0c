#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include <gtest/gtest.h>

#include <cmath>

// Every slot of the handles is the parameter the table names for it: the object the
// state holds under that identifier, and the same raw value the state reads.
TEST (ParameterHandles, EverySlotIsTheParameterTheTableNames)
{
    TheOrvaneAudioProcessor processor;
    auto& state = processor.apvts;
    const auto& handles = processor.parameterHandles;
    EXPECT_EQ (&TheOrvaneAudioProcessor::handlesOf (state), &handles);

    const auto expectSlot = [&state] (const OrvaneParameterHandle& handle, const juce::String& id)
    {
        EXPECT_EQ (handle.id, id);
        ASSERT_NE (handle.parameter, nullptr) << id;
        EXPECT_EQ (handle.parameter, state.getParameter (id)) << id;
        EXPECT_EQ (handle.raw, state.getRawParameterValue (id)) << id;
        EXPECT_EQ (handle.load(), state.getRawParameterValue (id)->load()) << id;
    };
    for (int slot = 0; slot < OrvaneParameterSlots::kNumGlobalParamPointers; ++slot)
    {
        const auto g = (OrvaneParameterSlots::GlobalParam) slot;
        expectSlot (handles.global (g), OrvaneParamIDs::parameterId (OrvaneParameters::spec (g)));
    }
    for (int s = 0; s < OrvaneParameterHandles::kNumStages; ++s)
        for (int slot = 0; slot < OrvaneParameterSlots::kNumStageParamPointers; ++slot)
        {
            const auto p = (OrvaneParameterSlots::StageParam) slot;
            expectSlot (handles.stage (s, p), OrvaneParamIDs::parameterId (OrvaneParameters::spec (p), s + 1));
        }

    // Spot checks against identifiers spelled out, so that a slip in the table's forms shows.
    EXPECT_EQ (handles.stage (2, OrvaneParameterSlots::sOctaveOffset).id, "stage3_octaveOffset");
    EXPECT_EQ (handles.stage (7, OrvaneParameterSlots::sSidechainDepthPercent).id, "stageSidechainDepthPercent8");
    EXPECT_EQ (handles.global (OrvaneParameterSlots::gBypassParameterObject).parameter,
               handles.global (OrvaneParameterSlots::gPluginBypass).parameter);

    // An absent parameter reads as NaN, so that every reader's fallback applies.
    EXPECT_TRUE (std::isnan (OrvaneParameterHandle {}.load()));
}
