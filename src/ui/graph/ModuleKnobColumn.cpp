#include "ui/graph/ModuleKnobColumn.h"

#include "engine/PluginProcessor.h"

void ModuleKnobColumn::build (juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                              OrvaneParameterSlots::GlobalParam slot, const char* caption, Formatter formatter,
                              const char* tooltip)
{
    const auto& bound = TheOrvaneAudioProcessor::handlesOf (state).global (slot);
    knob.setTooltip (tooltip);
    addTo (panel, caption, true);
    parameter = bound.parameter;
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, bound.id, knob);
    // After the attachment, which would otherwise put the parameter's default there
    // as its normalised range gives it back.
    knob.setDoubleClickReturnValue (true, (double) OrvaneParameters::spec (slot).defaultValue);
    showValuesAs (formatter);
}
