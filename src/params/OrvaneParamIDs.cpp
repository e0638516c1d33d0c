/*
 * Expands the parameter table into the host's list of parameters: a global row gives one entry, a
 * stage row one for each stage, with identifier and name built on the way. The same pass records
 * where each slot's entry landed, so an index from hostIndexOf leads to the matching entry of
 * hostParameters. All of this happens on the first call that needs the list; later calls only read
 * it.
 */
#include "params/OrvaneParamIDs.h"

#include <array>

namespace OrvaneParamIDs
{
juce::String parameterId (const OrvaneParameters::Spec& spec, int stageNumber)
{
    // Only the two stage forms use stageNumber; a global identifier is the table's text as it
    // stands.
    switch (spec.form)
    {
        case OrvaneParameters::Form::stageSuffix: return stageParam (stageNumber, spec.id);
        case OrvaneParameters::Form::stagePrefix: return stagePrefixed (spec.id, stageNumber);
        case OrvaneParameters::Form::global: break;
    }
    return spec.id;
}

juce::String stageParam (int stageNumber, const char* suffix) { return "stage" + juce::String (stageNumber) + suffix; }

juce::String stagePrefixed (const char* prefix, int stageNumber)
{
    return juce::String (prefix) + juce::String (stageNumber);
}

juce::String legacyStageCutoff (int stageNumber) { return stageParam (stageNumber, "_cutoffHz"); }

namespace
{
struct HostList
{
    std::vector<HostParameter> parameters;
    std::array<int, OrvaneParameterSlots::kNumGlobalParamPointers> globals {};
    std::array<std::array<int, OrvaneParameterSlots::kNumStageParamPointers>, OrvaneParameters::kNumStages> stages {};
};

const HostList& hostList()
{
    // A function-local static is built by the first caller, even if several threads arrive
    // together, and references into it stay valid until the process ends.
    static const HostList list = []
    {
        using namespace OrvaneParameters;
        HostList made;
        made.parameters.reserve ((size_t) numHostParameters());
        auto add = [&made] (const Spec& spec, int stageNumber)
        {
            // Taken before the push, so the current size is the position the new entry will have.
            const auto index = (int) made.parameters.size();
            // The row's name follows the number directly, so a stage row must bring its own
            // separating space.
            const juce::String name = stageNumber > 0 ? "Stage " + juce::String (stageNumber) + spec.name
                                                      : juce::String (spec.name);
            made.parameters.push_back ({ &spec, stageNumber, parameterId (spec, stageNumber), name });
            if (spec.form == Form::global)
                made.globals[(size_t) spec.slot] = index;
            else
                made.stages[(size_t) stageNumber - 1][(size_t) spec.slot] = index;
        };

        // The table is in the host's order; a run of stage parameters is laid out stage
        // by stage, or parameter by parameter across the eight stages, as its rows say.
        for (int row = 0; row < kNumSpecs;)
        {
            const auto order = kTable[row].order;
            if (order == Order::once)
            {
                add (kTable[row++], 0);
                continue;
            }

            // Finds the end of the run of neighbouring rows with the same order. Rows A and B come
            // out as A1 B1 A2 B2 and so on when laid out stage by stage, otherwise as A1 A2 up to
            // the last stage, then B1 B2.
            int end = row;
            while (end < kNumSpecs && kTable[end].order == order)
                ++end;

            if (order == Order::stageByStage)
            {
                for (int n = 1; n <= kNumStages; ++n)
                    for (int r = row; r < end; ++r)
                        add (kTable[r], n);
            }
            else
            {
                for (int r = row; r < end; ++r)
                    for (int n = 1; n <= kNumStages; ++n)
                        add (kTable[r], n);
            }
            row = end;
        }

        // Both slots lead to the same host parameter. The copy has to come after the loop, which
        // is what fills in the index of gPluginBypass.
        made.globals[OrvaneParameterSlots::gBypassParameterObject] = made.globals[OrvaneParameterSlots::gPluginBypass];
        return made;
    }();
    return list;
}
} // namespace

const std::vector<HostParameter>& hostParameters() { return hostList().parameters; }

int hostIndexOf (OrvaneParameters::GlobalParam slot) { return hostList().globals[(size_t) slot]; }

int hostIndexOf (int stageIndex, OrvaneParameters::StageParam slot)
{
    // Neither index is checked. stageIndex counts from 0, one below the stage number used in
    // identifiers.
    return hostList().stages[(size_t) stageIndex][(size_t) slot];
}
} // namespace OrvaneParamIDs
