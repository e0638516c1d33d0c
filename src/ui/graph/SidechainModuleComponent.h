#pragma once

#include "ui/graph/ModuleKnobColumn.h"
#include "ui/look/KavrinComboBox.h"
#include "ui/look/KavrinToggle.h"
#include "ui/look/OrvaneMagnifiedLinearSlider.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"
#include "ui/look/ScopeSegmentedControl.h"
#include "ui/look/SliderDragGuard.h"

#include "params/OrvaneParameterHandles.h"
#include "ui/look/TickedPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The sidechain detector's panel: enable toggle, INTERNAL/EXTERNAL source, four
// detector knobs, and a routing group that edits the selected stage's sidechain
// target and depth. While the sidechain is off everything but the toggle is
// dimmed and still works.
class SidechainModuleComponent : public juce::Component, public TickedPanel
{
public:
    static constexpr float kDimmedAlpha = 0.45f;

    explicit SidechainModuleComponent (juce::AudioProcessorValueTreeState& state);
    ~SidechainModuleComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    void applyActiveVisualState (bool active);
    // Binds the routing group to stage index 0..7; other indices and the bound stage change nothing.
    // While the depth slider is dragged or the target menu is open, the change waits until they end,
    // so the open edit finishes on the stage it started on.
    void setSelectedStage (int stageIndex);
    int getSelectedStage() const noexcept { return selectedStage; }

    KavrinToggle enableToggle { "SIDECHAIN", 1 };
    ScopeSegmentedControl sourceControl {
        "INTERNAL", "EXTERNAL", "Detector reads the plugin's own main input, before Drive and all filter stages",
        "Detector reads only the optional sidechain input bus (no fallback to the main input)", 9.5f
    };
    ModuleKnobColumn level, threshold, attack, release;
    juce::Label routingTitle;
    juce::Label targetCaption;
    juce::Label depthCaption;
    juce::Label depthReadout;
    KavrinComboBox targetCombo;
    OrvaneMagnifiedLinearSlider depthSlider;

private:
    juce::AudioProcessorValueTreeState& apvts;
    const OrvaneParameterHandles& handles;
    // Declared after the controls, so that they go before the controls they attach to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enableAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> sourceAttachment;
    std::atomic<float>* enabledValue = nullptr;
    bool lastActive = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> targetAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
    std::unique_ptr<OrvaneValueMagnifierAttachment> depthMagnifierAttachment;
    int selectedStage = -1;

    void bindStage (int stageIndex);
    void bindPendingStage();
    void showDepth();

    SliderDragGuard depthDragGuard { depthSlider };
    int pendingStage = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainModuleComponent)
};
