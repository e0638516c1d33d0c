/*
 * Turns pointer movement over a graph node into gestures and values on the host parameters of one
 * stage. begin() records the press and looks up the parameter objects, moveTo() computes each new
 * value from that record rather than from the previous move, and end() clears the record and
 * closes the gestures still open. Because values follow the total distance from the press,
 * rounding does not build up over a long drag.
 */
#include "ui/graph/ResponseGraphNodeDrag.h"

#include "engine/common/StageFrequency.h"
#include "engine/filters/FilterOutputs.h"
#include "ui/graph/ResponseGraphStageView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using P = OrvaneParameterSlots;
using ResponseGraphReading::positiveFiniteOr;
} // namespace

OrvaneParameterSlots::StageParam ResponseGraphNodeDrag::verticalSlotForType (int filterType) noexcept
{
    if (FilterTypes::hasGain (filterType))
        return P::sGainDb;
    if (FilterTypes::isComb (filterType))
        return P::sCombFeedback;
    if (FilterTypes::isFormant (filterType))
        return P::sFormantAmount;
    return P::sResonance;
}

// Expects an idle drag. The gesture flags and dragEnabledStage are not reset here but in end(), so
// starting a second drag without end() would carry them over to another stage's parameters.
void ResponseGraphNodeDrag::begin (int node, juce::Point<float> position)
{
    dragging = true;
    dragNode = node;
    dragStartPosition = position;
    dragStartFocusHz = handles.global (P::gFocusHz).load();
    dragStartSpread = handles.global (P::gSpread).load();
    dragStageWasEnabled = ResponseGraphReading::isOn (handles.stage (node, P::sEnabled).load());
    dragFilterType = ResponseGraphReading::filterTypeOf (handles.stage (node, P::sFilterMode).load());
    octaveParameter = handles.stage (node, P::sOctaveOffset).parameter;
    enabledParameter = handles.stage (node, P::sEnabled).parameter;
    const auto& vertical = handles.stage (node, verticalSlotForType (dragFilterType));
    verticalParameter = vertical.parameter;
    // Without a parameter the start value is 0, and moveTo() leaves the vertical axis out.
    dragStartVerticalValue = verticalParameter != nullptr ? vertical.load() : 0.0f;
}

bool ResponseGraphNodeDrag::moveTo (juce::Point<float> p, bool fine, juce::Rectangle<float> plot, double sampleRate)
{
    // A move without a drag reports true, because false tells the caller to end one.
    if (! dragging)
        return true;
    if (ResponseGraphReading::filterTypeOf (handles.stage (dragNode, P::sFilterMode).load()) != dragFilterType)
        return false;

    // Distances are taken from the press at every move. A pointer that comes back inside the zone
    // stops writing on that axis, which keeps its last value and its open gesture.
    const bool horizontal = std::abs (p.x - dragStartPosition.x) > kDeadZone;
    const bool vertical = std::abs (p.y - dragStartPosition.y) > kDeadZone;

    // A drag on a disabled stage switches it on, once, as an undo step of its own.
    if ((horizontal || vertical) && ! dragStageWasEnabled && ! dragEnabledStage)
        switchStageOn();
    if (horizontal && octaveParameter != nullptr)
        moveOctave (p.x, plot, sampleRate);
    if (vertical && verticalParameter != nullptr)
        moveVertical (p.y, fine, plot);
    return true;
}

void ResponseGraphNodeDrag::switchStageOn()
{
    if (enabledParameter != nullptr)
    {
        // The gesture closes at once, so it does not overlap the axis gestures that the same move
        // may open next.
        enabledParameter->beginChangeGesture();
        enabledParameter->setValueNotifyingHost (1.0f);
        enabledParameter->endChangeGesture();
    }
    dragEnabledStage = true;
}

void ResponseGraphNodeDrag::moveOctave (float x, juce::Rectangle<float> plot, double sampleRate)
{
    if (! octaveGestureActive)
        octaveParameter->beginChangeGesture();
    octaveGestureActive = true;

    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const float span = plot.getWidth();
    const float u = span > 0.0f ? std::clamp ((x - plot.getX()) / span, 0.0f, 1.0f) : 0.0f;
    // Equals 20 * 1000^u: u = 0 gives 20 Hz, 0.5 about 632 Hz and 1 gives 20 kHz, the inverse of
    // the plot's log scale.
    float f = (float) std::pow (10.0, 3.0 * (double) u + std::log10 (20.0));
    f = StageFrequency::clamp (f, StageFrequency::maxFor (fs));
    if (FilterTypes::isComb (dragFilterType))
        f = StageFrequency::clamp (f, StageFrequency::maxFor (fs, StageFrequency::kCombMaxRatio));

    // The pointer's frequency relative to the focus and spread the press saw.
    const float focus = positiveFiniteOr (dragStartFocusHz, StageFrequency::kEditorFallbackHz);
    const float spread = positiveFiniteOr (dragStartSpread, StageFrequency::kEditorFallbackSpread);
    f = positiveFiniteOr (f, focus);
    // With a focus of 1000 Hz and a spread of 2, a pointer at 4000 Hz gives log2 (4) / 2 = 1.
    float octave = std::log2 (f / focus) / spread;
    octave = std::isfinite (octave) ? std::clamp (octave, -10.0f, 10.0f) : OrvaneParameters::kDefaultOctaveOffset;
    octaveParameter->setValueNotifyingHost (octaveParameter->convertTo0to1 (octave));
}

void ResponseGraphNodeDrag::moveVertical (float y, bool fine, juce::Rectangle<float> plot)
{
    if (! verticalGestureActive)
        verticalParameter->beginChangeGesture();
    verticalGestureActive = true;

    // Relative to the press: the plot's height is the whole range, a quarter with Shift.
    const float k = std::max (plot.getHeight(), 1.0f) * (fine ? 4.0f : 1.0f);
    // On a plot 400 pixels high, 100 pixels upwards add 0.25 of the normalised range, or 0.0625
    // with fine. Screen y grows downwards, hence start minus current. The scale applies to the
    // whole distance from the press, not just to the part moved with fine held.
    const float v = verticalParameter->convertTo0to1 (dragStartVerticalValue) + (dragStartPosition.y - y) / k;
    verticalParameter->setValueNotifyingHost (std::clamp (v, 0.0f, 1.0f));
}

bool ResponseGraphNodeDrag::end()
{
    if (! dragging)
        return false;

    // The state goes back to idle before the gestures close: a listener reacting to the
    // end (an undo step, a host) finds no drag to end a second time.
    auto* octave = std::exchange (octaveParameter, nullptr);
    auto* vertical = std::exchange (verticalParameter, nullptr);
    const bool octaveOpen = std::exchange (octaveGestureActive, false);
    const bool verticalOpen = std::exchange (verticalGestureActive, false);
    dragging = false;
    dragNode = -1;
    dragFilterType = 0;
    dragStartPosition = {};
    dragStartFocusHz = 1000.0f;
    dragStartSpread = 1.0f;
    dragStartVerticalValue = 0.0f;
    dragStageWasEnabled = false;
    dragEnabledStage = false;
    enabledParameter = nullptr;

    // An axis that stayed in its dead zone opened no gesture, and closing it here would leave the
    // host with an end that has no begin.
    if (octaveOpen && octave != nullptr)
        octave->endChangeGesture();
    if (verticalOpen && vertical != nullptr)
        vertical->endChangeGesture();
    return true;
}
