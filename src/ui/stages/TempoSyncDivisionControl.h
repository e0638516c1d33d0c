#pragma once

#include "ui/stages/ParameterScrubControl.h"

// The box that shows a Motion layer's musical division ("8 Bars" down to
// "1/128 T") and changes it by vertical drag, wheel or double click. It has no
// attachment: it writes the division parameter itself, one gesture per drag,
// double click or wheel step. The owner binds the parameter and asks for a
// refresh on each of its passes, so the box follows automation and undo.
class TempoSyncDivisionControl : public ParameterScrubControl
{
public:
    static constexpr int kDefaultIndex = 8; // "1/4"
    static constexpr int kLastIndex = 24;
    // Drag distance per division step, and with Shift held.
    static constexpr float kStepPixels = 14.0f;
    static constexpr float kFineStepPixels = 56.0f;

    TempoSyncDivisionControl();
    ~TempoSyncDivisionControl() override;

    // Binds the control to a division parameter (null unbinds it and keeps the
    // shown division). A drag open on another parameter ends first.
    void setParameter (juce::RangedAudioParameter* parameterToEdit);
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // Shows the parameter's present division.
    void refreshFromParameter();

    int getDivisionIndex() const noexcept { return divisionIndex; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    // The parameter's division, rounded and clamped to the list.
    int parameterIndex() const;
    void write (int index);

    juce::RangedAudioParameter* parameter = nullptr;
    int divisionIndex = kDefaultIndex;
    int dragStartIndex = kDefaultIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSyncDivisionControl)
};
