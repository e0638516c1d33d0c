/*
 * Draws a stage's mix as a filled bar with a percentage and turns vertical drags and left double
 * clicks into parameter writes. Two routes change the picture: refreshFromState pulls the raw
 * value in when the owner ticks, and the mouse handlers write to the parameter and then update
 * displayValue themselves. startPress, dragDistance and finishPress frame a drag, so mouseDown has
 * to store the start point before mouseDrag can measure from it. With no parameter bound the bar
 * still paints, but it stays at its default and edits nothing.
 */
#include "ui/stages/StageMixScrubControl.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/OrvaneValueMagnifierHost.h"

#include <cmath>
#include <cstring>

namespace
{
// The stage's Mix, or an empty handle for an index past the last stage.
OrvaneParameterHandle mixHandle (juce::AudioProcessorValueTreeState& state, int stageIndex)
{
    if (stageIndex < 0 || stageIndex >= OrvaneParameterHandles::kNumStages)
        return {};
    return TheOrvaneAudioProcessor::handlesOf (state).stage (stageIndex, OrvaneParameterSlots::sMixPercent);
}
} // namespace

// An index outside the stages yields an empty handle, so both pointers stay null. The handlers
// below test for that instead of assuming a bound stage.
StageMixScrubControl::StageMixScrubControl (juce::AudioProcessorValueTreeState& s, int index)
    : parameter (mixHandle (s, index).parameter)
    , rawValue (mixHandle (s, index).raw)
{
    setTooltip ("Blends this stage's complete Drive and filter processing with its input.");
}

StageMixScrubControl::~StageMixScrubControl() = default;

// Falling back to displayValue makes refreshFromState compare the value with itself, so an unbound
// bar never repaints from a tick.
float StageMixScrubControl::rawMix() const { return rawValue != nullptr ? rawValue->load() : displayValue; }

juce::String StageMixScrubControl::formatPercent (float percent)
{
    // A value that is not a number shows as the full-wet default.
    const auto shown = std::isfinite (percent) ? percent : kFullWetPercent;
    // The finite check has to come first because lround gives no defined result for NaN or
    // infinity. For finite input 49.5 becomes "50%" and 0.4 becomes "0%".
    return juce::String (std::lround (shown)) + "%";
}

void StageMixScrubControl::refreshFromState()
{
    abandonDragIfHidden();
    // Called every tick: an unchanged value (bit for bit) needs no new picture.
    const auto mix = rawMix();
    // Comparing bytes rather than using == matters for NaN: it is never equal to itself, so ==
    // would cause a repaint on each tick while the parameter held one.
    if (std::memcmp (&mix, &displayValue, sizeof (float)) == 0)
        return;
    displayValue = mix;
    repaint();
}

void StageMixScrubControl::setDimmed (bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

void StageMixScrubControl::mouseDown (const juce::MouseEvent& e)
{
    if (! startPress (e))
        return;
    // The start point is kept in normalised form because mouseDrag adds a fraction of the whole
    // range to it.
    dragStartNormalised = parameter != nullptr ? parameter->convertTo0to1 (rawMix()) : 1.0f;
    repaint();
}

void StageMixScrubControl::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    const auto dy = dragDistance (e, *parameter);
    if (! dy)
        return;

    // The scale follows Shift on every event without moving the start point, so
    // pressing Shift mid-drag jumps to where the fine scale puts the same distance.
    const auto scale = e.mods.isShiftDown() ? kFineDragPixels : kDragPixels;
    // From a start of 0.5, a distance of 30 gives 0.5 + 30/120 = 0.75, or 0.5 + 30/480 = 0.5625
    // with Shift. The clamp pins longer drags to the ends of the range.
    const auto normalised = juce::jlimit (0.0f, 1.0f, dragStartNormalised + *dy / scale);
    parameter->setValueNotifyingHost (normalised);
    // Setting the shown value here lets the bar and the bubble follow the pointer without waiting
    // for the next tick.
    displayValue = parameter->convertFrom0to1 (normalised);
    repaint();

    if (auto* host = findParentComponentOfClass<OrvaneValueMagnifierHost>())
        host->getValueMagnifier().present (*this, formatPercent (displayValue));
}

void StageMixScrubControl::mouseUp (const juce::MouseEvent&)
{
    finishPress();
    if (auto* host = findParentComponentOfClass<OrvaneValueMagnifierHost>())
        host->getValueMagnifier().startTimer (OrvaneValueMagnifier::kHideDelayMs);
}

void StageMixScrubControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (parameter == nullptr || ! e.mods.isLeftButtonDown())
        return;

    // The gesture helper wraps this single write, since no drag is there to supply one. The
    // refresh afterwards picks the result up from the raw value.
    writeAsOneGesture (*parameter, parameter->convertTo0to1 (kFullWetPercent));
    refreshFromState();
}

void StageMixScrubControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto strength = dimmed ? 0.4f : 1.0f;

    g.setColour (OrvanePalette::panel.withAlpha (0.5f * strength));
    g.fillRect (0.0f, 0.0f, w, h);

    // Percent becomes a 0..1 share of the width: 25 fills a quarter. A non-finite value fills the
    // whole bar, which agrees with the "100%" that formatPercent prints for it.
    const auto fraction = std::isfinite (displayValue) ? juce::jlimit (0.0f, 1.0f, displayValue * 0.01f) : 1.0f;
    g.setColour (OrvanePalette::accent.withAlpha ((isPressed() ? 0.38f : 0.22f) * strength));
    g.fillRect (0.0f, 0.0f, juce::jmax (fraction * w, 0.0f), h);

    g.setColour ((isPressed() ? OrvanePalette::accent : OrvanePalette::textMuted).withAlpha (strength));
    g.setFont (KavrinTypography::Fonts::get().medium (7.8f));
    g.drawText (formatPercent (displayValue), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred,
                false);
}
