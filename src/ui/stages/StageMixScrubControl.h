#pragma once

#include "ui/stages/ParameterScrubControl.h"

// The thin mix bar at the bottom of a stage card: dragged vertically anywhere
// on it (120 px for the whole range, 480 px with Shift, measured from the press
// point), double click for full wet. It writes the stage's mix parameter itself
// inside one change gesture per drag or double click and shows the value in the
// editor's bubble while dragged.
class StageMixScrubControl : public ParameterScrubControl
{
public:
    static constexpr float kDragPixels = 120.0f;
    static constexpr float kFineDragPixels = 480.0f;
    static constexpr float kFullWetPercent = 100.0f;

    StageMixScrubControl (juce::AudioProcessorValueTreeState& state, int stageIndex);
    ~StageMixScrubControl() override;

    // Shows the mix the parameter holds now (the card calls this every tick).
    void refreshFromState();
    // Draws at 40 % strength while the stage is off; repaints only on a change.
    void setDimmed (bool shouldBeDimmed);

    bool isDimmed() const noexcept { return dimmed; }
    float getDisplayValue() const noexcept { return displayValue; }

    // The text the bar and the bubble show: the whole percent, halves away from zero.
    static juce::String formatPercent (float percent);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    float rawMix() const;

    juce::RangedAudioParameter* parameter = nullptr;
    std::atomic<float>* rawValue = nullptr;
    float displayValue = kFullWetPercent;
    bool dimmed = false;
    float dragStartNormalised = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageMixScrubControl)
};
