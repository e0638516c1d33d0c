#include "params/OrvaneParamIDs.h"

namespace OrvaneParamIDs
{
juce::String parameterId (const OrvaneParameters::Spec& spec, int stageNumber)
{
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
} // namespace OrvaneParamIDs
