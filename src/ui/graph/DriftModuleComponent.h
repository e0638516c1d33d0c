#pragma once

#include "ui/graph/ModuleKnobColumn.h"
#include "ui/look/KavrinToggle.h"
#include "ui/look/ScopeSegmentedControl.h"
#include "ui/look/TickedPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The Drift stage's panel: enable toggle, five knobs with captions and readouts,
// and the TAPE/VINYL switch. Every control is bound through an attachment; while
// Drift is off everything but the toggle is dimmed and still works.
class DriftModuleComponent : public juce::Component, public TickedPanel
{
public:
    static constexpr float kDimmedAlpha = 0.45f;

    explicit DriftModuleComponent (juce::AudioProcessorValueTreeState& state);
    ~DriftModuleComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    void applyActiveVisualState (bool active);

    KavrinToggle enableToggle { "DRIFT", 1 };
    ModuleKnobColumn amount, rate, flutter, stereo, mix;
    ScopeSegmentedControl modeControl { "TAPE", "VINYL", {}, {}, 9.0f };

private:
    juce::AudioProcessorValueTreeState& apvts;
    // Declared after the controls, so that they go before the controls they attach to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enableAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> modeAttachment;
    std::atomic<float>* enabledValue = nullptr;
    bool lastActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriftModuleComponent)
};
