/*
 * Lays out the stage cards in a row, keeps exactly one of them selected and passes parameter
 * changes on to them. A card's onSelect callback leads into selectStage, which moves the highlight
 * and then tells the owner through onStageSelected. On each tick the strip reads the shared focus
 * and spread values and hands them to the cards.
 */
#include "ui/stages/StageStripComponent.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinGUIPalette.h"

StageStripComponent::StageStripComponent (juce::AudioProcessorValueTreeState& state)
    : rawFocus (TheOrvaneAudioProcessor::handlesOf (state).global (OrvaneParameterSlots::gFocusHz).raw)
    , rawSpread (TheOrvaneAudioProcessor::handlesOf (state).global (OrvaneParameterSlots::gSpread).raw)
{
    // Both pointers must be valid, because tick loads through them without a check, and the
    // constructor itself already calls tick.
    jassert (rawFocus != nullptr && rawSpread != nullptr);
    for (int i = 0; i < kNumStages; ++i)
    {
        auto& card = cards[(size_t) i];
        card = std::make_unique<StageCardComponent> (state, i);
        card->onSelect = [this] (int index) { selectStage (index); };
        addAndMakeVisible (*card);
    }
    // This matches the initial selectedIndex of 0. It bypasses selectStage, so construction raises
    // no onStageSelected.
    cards.front()->setSelected (true);

    tick(); // tooltips and dimming before the first turn
}

StageStripComponent::~StageStripComponent()
{
    // The cards go from the last to the first; each takes its attachments before its controls.
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        it->reset();
}

void StageStripComponent::selectStage (int stageIndex)
{
    if (stageIndex < 0 || stageIndex >= kNumStages)
        return;

    if (stageIndex != selectedIndex)
    {
        // The old card must be cleared while selectedIndex still points at it; overwriting the
        // index first would leave two cards highlighted.
        cards[(size_t) selectedIndex]->setSelected (false);
        selectedIndex = stageIndex;
        cards[(size_t) selectedIndex]->setSelected (true);
    }

    if (onStageSelected)
        onStageSelected (selectedIndex);
}

void StageStripComponent::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (KavrinGUIPalette::panel);
    g.fillRoundedRectangle (bounds, 6.0f);

    // Insetting by half a pixel keeps the one-pixel stroke, which is centred on its path, inside
    // the component. The jmax stops a tiny component from producing a negative size.
    const juce::Rectangle<float> outline { 0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                           juce::jmax (0.0f, bounds.getHeight() - 1.0f) };
    g.setColour (KavrinGUIPalette::border);
    g.drawRoundedRectangle (outline, 6.0f, 1.0f);
}

void StageStripComponent::resized()
{
    // The 14 below is the seven gaps of 2 px. A strip 1200 wide leaves 1194, so cards get (1194 -
    // 14) / 8 = 147. At 900 the share would be 110, so the minimum of 128 applies: six cards fit,
    // the seventh gets 114 and the eighth gets zero width.
    auto area = getLocalBounds().reduced (3, 2);
    // Cards never shrink below the minimum; on a narrow strip the last ones get what is left.
    const auto cardWidth = juce::jmax (kMinCardWidth, (area.getWidth() - 14) / kNumStages);
    for (int i = 0; i < kNumStages; ++i)
    {
        cards[(size_t) i]->setBounds (area.removeFromLeft (cardWidth));
        if (i < kNumStages - 1)
            area.removeFromLeft (2);
    }
}

void StageStripComponent::tick()
{
    // Loading both values once before the loop gives all cards the same pair, even if a parameter
    // changes during the pass.
    const auto focus = rawFocus->load();
    const auto spread = rawSpread->load();
    for (auto& card : cards)
        card->refreshFromState (focus, spread);
}
