/*
 * Shows one entry of the division list and edits it by drag, wheel or left double click.
 * divisionIndex caches what is on screen, and the bound parameter is the source it is refreshed
 * from. Edits write the parameter and then update the cache, while refreshFromParameter carries
 * outside changes the other way. Indices read from the parameter or computed from mouse input pass
 * through clampIndex, so they stay within the list.
 */
#include "ui/stages/TempoSyncDivisionControl.h"

#include "params/OrvaneParameterLayout.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <cmath>

namespace
{
// Takes a long because lround returns one; clamping before the cast keeps a huge value from being
// narrowed into a wrong index.
int clampIndex (long index) { return (int) juce::jlimit (0L, (long) TempoSyncDivisionControl::kLastIndex, index); }
} // namespace

TempoSyncDivisionControl::TempoSyncDivisionControl()
{
    setTooltip ("Sets the musical duration of one complete Motion cycle.");
}

TempoSyncDivisionControl::~TempoSyncDivisionControl() = default;

// Needs a bound parameter; the callers test for null first. A plain value of 7.6 gives 8, 30 is
// held at 24, and a non-finite one falls back to the default because lround could not handle it.
int TempoSyncDivisionControl::parameterIndex() const
{
    const auto index = parameter->convertFrom0to1 (parameter->getValue());
    return std::isfinite (index) ? clampIndex (std::lround (index)) : kDefaultIndex;
}

void TempoSyncDivisionControl::setParameter (juce::RangedAudioParameter* parameterToEdit)
{
    // The open drag has to end while the old parameter is still bound, before the pointer is
    // replaced. Rebinding the same parameter leaves a drag running.
    if (parameterToEdit != parameter)
        abandonDrag();

    parameter = parameterToEdit;
    if (parameter != nullptr)
        divisionIndex = parameterIndex();
    repaint();
}

void TempoSyncDivisionControl::refreshFromParameter()
{
    abandonDragIfHidden();
    // Called on every inspector tick: the box is drawn again only when its division moved.
    if (parameter != nullptr && parameterIndex() != divisionIndex)
    {
        divisionIndex = parameterIndex();
        repaint();
    }
}

// Opens no gesture of its own, so it suits mouseDrag, which calls it after dragDistance has
// accepted the movement. The wheel and double click go through writeAsOneGesture instead.
void TempoSyncDivisionControl::write (int index)
{
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    divisionIndex = index;
    repaint();
}

void TempoSyncDivisionControl::mouseDown (const juce::MouseEvent& e)
{
    if (! startPress (e))
        return;
    dragStartIndex = parameter != nullptr ? parameterIndex() : divisionIndex;
    repaint();
}

void TempoSyncDivisionControl::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    const auto dy = dragDistance (e, *parameter);
    if (! dy)
        return;

    // Steps are counted from the press point, so a drag past either end comes
    // back into the list as soon as it turns round.
    const auto pixelsPerStep = e.mods.isShiftDown() ? kFineStepPixels : kStepPixels;
    // A distance of 20 is 20/14 = 1.43, so one step; 21 is exactly 1.5 and rounds to two. With
    // Shift the first step comes at 28.
    const auto steps = std::lround (*dy / pixelsPerStep);
    // From index 8, a distance of 300 means 21 steps and a target of 29, held at 24. Coming back
    // to 140 gives 10 steps and index 18.
    const auto index = clampIndex (dragStartIndex + steps);
    if (index != divisionIndex)
        write (index);
}

void TempoSyncDivisionControl::mouseUp (const juce::MouseEvent&) { finishPress(); }

void TempoSyncDivisionControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (parameter == nullptr || ! e.mods.isLeftButtonDown())
        return;

    writeAsOneGesture (*parameter, parameter->convertTo0to1 ((float) kDefaultIndex));
    divisionIndex = parameterIndex();
    repaint();
}

void TempoSyncDivisionControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (parameter == nullptr || wheel.deltaY == 0.0f)
        return;

    // Only the sign of the wheel movement counts, so a large delta still moves one division.
    const auto index = clampIndex (divisionIndex + (wheel.deltaY > 0.0f ? 1 : -1));
    // At either end of the list the clamp returns the present index; leaving here avoids an empty
    // gesture on the host.
    if (index == divisionIndex)
        return;

    writeAsOneGesture (*parameter, parameter->convertTo0to1 ((float) index));
    divisionIndex = index;
    repaint();
}

void TempoSyncDivisionControl::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (OrvanePalette::panel.withAlpha (0.55f));
    g.fillRoundedRectangle (r, 6.0f);

    const juce::Rectangle<float> outline { 0.5f, 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                           juce::jmax (0.0f, r.getHeight() - 1.0f) };
    g.setColour (isPressed() ? OrvanePalette::brandPink : OrvanePalette::border);
    g.drawRoundedRectangle (outline, 6.0f, 1.0f);

    g.setColour (isPressed() ? OrvanePalette::brandPink : OrvanePalette::textPrimary);
    g.setFont (KavrinTypography::Fonts::get().medium (14.0f));
    g.drawText (TempoSync::divisionLabels()[clampIndex (divisionIndex)], r, juce::Justification::centred, false);
}
