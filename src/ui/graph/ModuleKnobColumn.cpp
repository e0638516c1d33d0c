/*
 * Builds the knob columns of a module panel, places them and paints the panel's background. Each
 * column is bound once to a global parameter by build; layOutRow then walks the columns left to
 * right and gives layOut whatever width is left, so a narrow panel squeezes its last columns.
 */
#include "ui/graph/ModuleKnobColumn.h"

#include "engine/PluginProcessor.h"
#include "ui/look/OrvanePalette.h"

namespace
{
constexpr int kColumnWidth = 62;
constexpr int kColumnGap = 10;
constexpr int kKnobSize = 44;
} // namespace

void ModuleKnobColumn::build (juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                              OrvaneParameterSlots::GlobalParam slot, const char* caption, Formatter formatter,
                              const char* tooltip)
{
    const auto& bound = TheOrvaneAudioProcessor::handlesOf (state).global (slot);
    knob.setTooltip (tooltip);
    addTo (panel, caption, true);
    // Kept for closeHeldGesture, which ends a running drag on this parameter.
    parameter = bound.parameter;
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, bound.id, knob);
    // After the attachment, which would otherwise put the parameter's default there
    // as its normalised range gives it back.
    knob.setDoubleClickReturnValue (true, (double) OrvaneParameters::spec (slot).defaultValue);
    showValuesAs (formatter);
}

void ModuleKnobColumn::layOut (int x, int top, int width, int height)
{
    ModulePanel::Bands bands { height };
    const auto titleHeight = bands.take (12);
    const auto gapAbove = bands.take (3);
    const auto knobRow = bands.take (kKnobSize);
    const auto gapBelow = bands.take (3);
    const auto readoutHeight = bands.take (11);

    const auto knobRowY = top + titleHeight + gapAbove;
    title.setBounds (x, top, width, titleHeight);
    // In a 62 px column the knob starts 9 px in. It never shrinks: a row cut to 20 px puts it 12
    // px above the row's top.
    knob.setBounds (x + (width - kKnobSize) / 2, knobRowY + (knobRow - kKnobSize) / 2, kKnobSize, kKnobSize);
    readout.setBounds (x, knobRowY + knobRow + gapBelow, width, readoutHeight);
}

int ModuleKnobColumn::layOutRow (std::initializer_list<ModuleKnobColumn*> columns, int x, int& remaining, int top,
                                 int height)
{
    for (auto* c : columns)
    {
        // With 100 px remaining, the first column takes 62 and a 10 px gap, the second the last 28
        // with no gap, and a third gets no width.
        const auto width = juce::jmin (kColumnWidth, remaining);
        remaining -= width;
        const auto gap = juce::jmin (kColumnGap, remaining);
        remaining -= gap;
        c->layOut (x, top, width, height);
        x += width + gap;
    }
    return x;
}

void ModulePanel::paintBackground (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto bounds = area.toFloat();
    g.setColour (OrvanePalette::panel.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (OrvanePalette::border);
    // The half-pixel inset keeps the 1 px stroke wholly inside the area.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bounds.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
}
