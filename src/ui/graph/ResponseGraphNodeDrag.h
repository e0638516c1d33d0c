#pragma once

#include "params/OrvaneParameterHandles.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The gestures of a node drag on the response graph. A press on a node takes the
// stage's offset, its vertical parameter (gain, feedback, amount or resonance by the
// type) and its switch; a move writes them through the host-facing parameter objects.
// Each axis opens its gesture when the pointer first leaves the dead zone on it, and
// both stay open until end(), which closes each exactly once: the graph calls it on
// every way a drag can stop (release, a new press, a change of the stage's type, a
// resize, hiding, leaving the window, destruction).
class ResponseGraphNodeDrag
{
public:
    // An axis takes part once the pointer left the press point by more than this on it.
    static constexpr float kDeadZone = 3.0f;

    explicit ResponseGraphNodeDrag (const OrvaneParameterHandles& handlesToUse) noexcept
        : handles (handlesToUse)
    {
    }

    // Starts a drag of stage `node` (0..7) pressed at `position`: remembers what the press
    // saw (focus, spread, type, the vertical parameter's value, the stage's switch).
    void begin (int node, juce::Point<float> position);

    // A move of the pointer over `plot` at `sampleRate`, Shift for the fine vertical
    // scale. False, with nothing written, when the stage's type changed under the drag:
    // the axis it was set up for no longer means the same, and the caller ends it.
    bool moveTo (juce::Point<float> position, bool fine, juce::Rectangle<float> plot, double sampleRate);

    // Closes the gestures the drag holds open and returns to idle; true when a drag ran.
    bool end();

    // The vertical parameter for a filter type: gain for the shelves and the peak,
    // feedback for the comb, amount for the formant, resonance for the rest.
    static OrvaneParameterSlots::StageParam verticalSlotForType (int filterType) noexcept;

    // The state, read by the graph (and its tests) under the names it has always had.
    bool dragging = false;
    int dragNode = -1;
    bool octaveGestureActive = false;
    bool verticalGestureActive = false;

private:
    const OrvaneParameterHandles& handles;
    int dragFilterType = 0;
    juce::Point<float> dragStartPosition;
    float dragStartFocusHz = 1000.0f;
    float dragStartSpread = 1.0f;
    float dragStartVerticalValue = 0.0f;
    bool dragStageWasEnabled = false;
    // This drag switched the stage on already (or tried to): once per drag.
    bool dragEnabledStage = false;
    juce::RangedAudioParameter* octaveParameter = nullptr;
    juce::RangedAudioParameter* verticalParameter = nullptr;
    juce::RangedAudioParameter* enabledParameter = nullptr;

    void switchStageOn();
    void moveOctave (float x, juce::Rectangle<float> plot, double sampleRate);
    void moveVertical (float y, bool fine, juce::Rectangle<float> plot);
};
