#pragma once

#include "ui/stages/StageCardComponent.h"
#include "ui/look/TickedPanel.h"

#include <array>

// The row of eight stage cards. The strip owns the selection: every request,
// from a card or from elsewhere in the editor, goes through selectStage, which
// always ends in onStageSelected. A 33 ms tick keeps the cards' tooltips,
// dimming and mix bars in step with the parameters, whoever changed them.
class StageStripComponent : public juce::Component, public TickedPanel
{
public:
    static constexpr int kNumStages = 8;
    static constexpr int kMinCardWidth = 128;

    // Raised with the selected stage (0..7) after every selection request, also
    // one that selects the stage already selected.
    std::function<void (int)> onStageSelected;

    explicit StageStripComponent (juce::AudioProcessorValueTreeState& state);
    ~StageStripComponent() override;

    // The one road of selection; an index outside 0..7 is ignored without a callback.
    void selectStage (int stageIndex);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    StageCardComponent& getCard (int stageIndex) { return *cards[(size_t) stageIndex]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void tick() override;

private:
    std::atomic<float>* rawFocus = nullptr;
    std::atomic<float>* rawSpread = nullptr;
    std::array<std::unique_ptr<StageCardComponent>, kNumStages> cards;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageStripComponent)
};
