#pragma once

#include "ui/look/KavrinComboBox.h"
#include "ui/look/KavrinToggle.h"
#include "ui/stages/StageMixScrubControl.h"

#include <functional>
#include <memory>

// The "SC" pill of a stage card: switches sidechain modulation for the stage.
class StageSidechainToggle : public juce::Button
{
public:
    StageSidechainToggle();
    ~StageSidechainToggle() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageSidechainToggle)
};

// One stage's compact editor in the stage strip: enable toggle, stage number,
// filter type, sidechain switch and mix bar. The card does not select itself:
// it asks its owner through onSelect, and the owner calls setSelected. While
// unselected, a transparent gate covers the card, so a first press only selects.
class StageCardComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kNumTypes = 10;

    // Covers an unselected card and turns a press anywhere on it into a
    // selection request; paints nothing and is no tooltip client, so an
    // unselected card shows no tooltips.
    class SelectionGate : public juce::Component
    {
    public:
        explicit SelectionGate (StageCardComponent& ownerCard);
        ~SelectionGate() override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        StageCardComponent& owner;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionGate)
    };

    // Asks the owner to select this card's stage.
    std::function<void (int)> onSelect;

    StageCardComponent (juce::AudioProcessorValueTreeState& state, int stageIndex);
    ~StageCardComponent() override;

    // Brings the tooltip, dimming and mix bar in step with the parameters, given
    // one reading of the global Focus (Hz) and Spread.
    void refreshFromState (float focusHz, float spread);
    void setSelected (bool shouldBeSelected);

    bool isSelected() const noexcept { return selected; }
    int getStageIndex() const noexcept { return stageIndex; }

    // The stage's frequency as the card shows it: Focus x 2^(offset x Spread),
    // with 1000 Hz, the default offset and 1 standing in for values that cannot
    // be shown, and 1000 Hz for a result that is not finite; never negative.
    static float displayFrequency (float focusHz, float octaveOffset, float spread);
    // "800 Hz" below 1000 Hz (whole hertz, halves away from zero), else "1.25 kHz";
    // 1000 Hz a few millionths short after a parameter's round trip is 1.00 kHz.
    static juce::String formatFrequency (float hz);
    // The filter type's index for a raw value: rounded, clamped to the ten types.
    static int typeIndex (float rawValue);
    static const juce::StringArray& typeNames();

    KavrinToggle& getEnableToggle() noexcept { return enableToggle; }
    KavrinComboBox& getTypeCombo() noexcept { return typeCombo; }
    StageSidechainToggle& getSidechainToggle() noexcept { return sidechainToggle; }
    StageMixScrubControl& getMixScrub() noexcept { return mixScrub; }
    juce::Label& getNumberLabel() noexcept { return numberLabel; }
    SelectionGate& getSelectionGate() noexcept { return selectionGate; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void requestSelection();
    bool isEnabledStage() const;

    const int stageIndex;
    KavrinToggle enableToggle { {}, 0 };
    std::unique_ptr<ButtonAttachment> enableAttachment;
    juce::Label numberLabel;
    KavrinComboBox typeCombo;
    std::unique_ptr<ComboBoxAttachment> typeAttachment;
    StageSidechainToggle sidechainToggle;
    std::unique_ptr<ButtonAttachment> sidechainAttachment;
    StageMixScrubControl mixScrub;
    SelectionGate selectionGate { *this };
    bool selected = false;

    // The raw values a refresh and the painting read.
    std::atomic<float>* rawEnabled = nullptr;
    std::atomic<float>* rawType = nullptr;
    std::atomic<float>* rawOffset = nullptr;

    // What the last refresh showed; a tick with the same inputs changes nothing.
    struct Shown
    {
        float focus = 0.0f, offset = 0.0f, spread = 0.0f;
        int type = -1;
        int enabled = -1;
    } shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageCardComponent)
};
