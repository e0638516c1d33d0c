/*
 * Shows and edits one stage of the strip. Attachments tie the toggles and the type combo to their
 * parameters, while tooltip, dimming and mix bar are updated by calls to refreshFromState.
 * Selection is a round trip: a press or a type change calls requestSelection, and the card changes
 * its look only when setSelected comes back, which also lifts or restores the gate over the
 * controls.
 */
#include "ui/stages/StageCardComponent.h"

#include "engine/PluginProcessor.h"
#include "engine/common/StageFrequency.h"
#include "presets/OrvanePresets.h"
#include "ui/stages/FrequencyText.h"
#include "ui/look/KavrinLookAndFeelBase.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <cmath>

namespace
{
// Indexed by typeIndex of the raw filter mode and used for both the combo and the tooltip, so the
// order has to follow the parameter's values and the count has to equal kNumTypes.
const juce::StringArray kTypeNames { "Low Pass",   "Band Pass", "High Pass", "Notch",   "Low Shelf",
                                     "High Shelf", "Peak",      "Comb",      "Formant", "All Pass" };

using Slot = OrvaneParameterSlots;
constexpr float kDisabledComboAlpha = 0.55f;
} // namespace

//==============================================================================
StageSidechainToggle::StageSidechainToggle()
    : juce::Button ("SC")
{
    // A click has to flip the toggle state, because that state is what the ButtonAttachment writes
    // to the parameter.
    setClickingTogglesState (true);
}

StageSidechainToggle::~StageSidechainToggle() = default;

void StageSidechainToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    constexpr float pill = 20.0f;
    constexpr float corner = 7.0f;
    // The pill keeps its 20 px whatever the button's size. In the 24 px bounds set by the card it
    // has a 2 px margin that still takes clicks.
    const juce::Rectangle<float> r { ((float) getWidth() - pill) / 2.0f, ((float) getHeight() - pill) / 2.0f, pill,
                                     pill };

    if (getToggleState())
    {
        const auto alpha = down ? 0xf2 : (highlighted ? 0xe0 : 0xc7);
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (r, corner);
        g.setColour (OrvanePalette::textPrimary);
    }
    else
    {
        g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) (highlighted ? 0xf2 : 0xa6)));
        // An inset of 0.75 on each side leaves 20 - 1.5 = 18.5 px. The 1.2 px stroke reaches 0.6
        // px outwards from that path, so the outline stays within the pill.
        g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, 18.5f, 18.5f, corner, 1.2f);
        g.setColour (OrvanePalette::textMuted);
    }

    g.setFont (KavrinTypography::Fonts::get().medium (8.5f));
    g.drawText ("SC", r, juce::Justification::centred, true);
}

//==============================================================================
StageCardComponent::SelectionGate::SelectionGate (StageCardComponent& ownerCard)
    : owner (ownerCard)
{
    setInterceptsMouseClicks (true, false);
}

StageCardComponent::SelectionGate::~SelectionGate() = default;

void StageCardComponent::SelectionGate::mouseDown (const juce::MouseEvent&) { owner.requestSelection(); }

//==============================================================================
StageCardComponent::StageCardComponent (juce::AudioProcessorValueTreeState& state, int index)
    : stageIndex (index)
    , mixScrub (state, index)
    , rawEnabled (TheOrvaneAudioProcessor::handlesOf (state).stage (index, Slot::sEnabled).raw)
    , rawType (TheOrvaneAudioProcessor::handlesOf (state).stage (index, Slot::sFilterMode).raw)
    , rawOffset (TheOrvaneAudioProcessor::handlesOf (state).stage (index, Slot::sOctaveOffset).raw)
{
    const auto& handles = TheOrvaneAudioProcessor::handlesOf (state);
    // These pointers are read on refresh and while painting with no further null check, so the
    // index must name an existing stage.
    jassert (rawEnabled != nullptr && rawType != nullptr && rawOffset != nullptr);
    const auto number = juce::String (index + 1);

    enableToggle.setClickingTogglesState (true);
    enableToggle.setTooltip ("Enables or disables this stage's processing.");
    addAndMakeVisible (enableToggle);
    enableAttachment = std::make_unique<ButtonAttachment> (state, handles.stage (index, Slot::sEnabled).id,
                                                           enableToggle);
    // Listening does not take the press away: the toggle still switches, and the card's mouseDown
    // asks for selection as well.
    enableToggle.addMouseListener (this, false);

    numberLabel.setText (number, juce::dontSendNotification);
    numberLabel.setJustificationType (juce::Justification::centred);
    numberLabel.setFont (KavrinTypography::Fonts::get().medium (12.5f));
    // Presses on the number fall through to the card, which counts them as presses on its own
    // area.
    numberLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (numberLabel);

    // Must come before the attachment, which picks an entry by its position in the list. IDs start
    // at 1 because a ComboBox uses 0 for no selection; type 6, "Peak", has ID 7.
    for (int type = 0; type < kNumTypes; ++type)
        typeCombo.addItem (kTypeNames[type], type + 1);
    typeCombo.setTooltip ("Selects this stage's filter architecture.");
    addAndMakeVisible (typeCombo);
    typeAttachment = std::make_unique<ComboBoxAttachment> (state, handles.stage (index, Slot::sFilterMode).id,
                                                           typeCombo);
    // The combo's text is a child label that takes the presses, so the card
    // listens to the combo's children as well.
    typeCombo.addMouseListener (this, true);
    // Set after the attachment's first update, so building the card selects nothing.
    // A whole-state replace (preset, restore, A/B) changes types without selecting.
    typeCombo.onChange = [this]
    {
        // The attachment's own updates also fire onChange, so a type changed by automation selects
        // the card too, unless the bulk flag is set.
        if (! g_isApplyingBulkState)
            requestSelection();
    };

    sidechainToggle.setTooltip ("Enables Sidechain modulation for this stage.");
    addAndMakeVisible (sidechainToggle);
    sidechainAttachment = std::make_unique<ButtonAttachment> (state, handles.stage (index, Slot::sSidechainEnabled).id,
                                                              sidechainToggle);
    sidechainToggle.addMouseListener (this, false);

    addAndMakeVisible (mixScrub);
    // Added last so that it lies in front of the other children. It starts out visible, in step
    // with selected being false.
    addAndMakeVisible (selectionGate);
}

StageCardComponent::~StageCardComponent()
{
    // Pairs with the addMouseListener calls in the constructor; a listener added there needs its
    // removal here.
    enableToggle.removeMouseListener (this);
    typeCombo.removeMouseListener (this);
    sidechainToggle.removeMouseListener (this);
}

const juce::StringArray& StageCardComponent::typeNames() { return kTypeNames; }

void StageCardComponent::requestSelection()
{
    // Without an owner listening, the request is dropped and the card stays as it is.
    if (onSelect)
        onSelect (stageIndex);
}

bool StageCardComponent::isEnabledStage() const { return rawEnabled->load() >= 0.5f; } // NaN: off

float StageCardComponent::displayFrequency (float focusHz, float octaveOffset, float spread)
{
    return StageFrequency::shownHz (focusHz, octaveOffset, spread);
}

juce::String StageCardComponent::formatFrequency (float hz) { return FrequencyText::format (hz); }

int StageCardComponent::typeIndex (float rawValue)
{
    if (! std::isfinite (rawValue))
        return 0;
    // The inner clamp comes first because lround has no defined result for values that do not fit
    // a long. The outer one keeps the index within the names: 6.4 gives 6, 6.5 gives 7, -3 gives 0
    // and 12 gives 9.
    return (int) juce::jlimit (0L, (long) kNumTypes - 1, std::lround (juce::jlimit (-1.0e6f, 1.0e6f, rawValue)));
}

void StageCardComponent::refreshFromState (float focusHz, float spread)
{
    // Each atomic is loaded once, so the comparison, the stored copy and the tooltip agree even if
    // the parameter changes meanwhile.
    const auto offset = rawOffset->load();
    const auto type = typeIndex (rawType->load());
    // shown.type starts at -1, which typeIndex never returns, so the first refresh always writes
    // the tooltip.
    if (focusHz != shown.focus || offset != shown.offset || spread != shown.spread || type != shown.type)
    {
        shown.focus = focusHz;
        shown.offset = offset;
        shown.spread = spread;
        shown.type = type;
        setTooltip ("Stage " + juce::String (stageIndex + 1) + " -- " + kTypeNames[type] + " @ "
                    + formatFrequency (displayFrequency (focusHz, offset, spread)));
    }

    const auto enabled = isEnabledStage();
    // Compared as an int because shown.enabled starts at -1, neither on nor off, so the first
    // refresh applies the look in both cases.
    if ((int) enabled != shown.enabled)
    {
        shown.enabled = (int) enabled;
        // Changes the look only; the type of a disabled stage can still be chosen.
        typeCombo.setAlpha (enabled ? 1.0f : kDisabledComboAlpha);
        numberLabel.setColour (juce::Label::textColourId,
                               enabled ? OrvanePalette::textPrimary : OrvanePalette::textMuted);
        mixScrub.setDimmed (! enabled);
        repaint(); // the card's tint follows the stage's state
    }

    // Outside both comparisons, since the mix value is not among the inputs they check.
    mixScrub.refreshFromState();
}

void StageCardComponent::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    selectionGate.setVisible (! selected);
    selectionGate.setInterceptsMouseClicks (! selected, false);
    // Asks about the children too, so focus is given up only if it lies within this card.
    // Otherwise keys could still go to a control that is now behind the gate.
    if (! selected && hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
    repaint();
}

// Gets the card's own presses and, through the listeners, those of its children, told apart by
// eventComponent. While the card is unselected the gate lies on top and normally takes the press
// instead.
void StageCardComponent::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the toggles, the combo (or its text) and the card's own free
    // area select; the mix bar takes its presses for itself.
    auto* source = e.eventComponent;
    if (source == this || source == &enableToggle || source == &sidechainToggle || source == &typeCombo
        || typeCombo.isParentOf (source))
        requestSelection();
}

void StageCardComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Selection wins over the enabled tint. 0x1a is 26 of 255, about 10 % accent, against about 5
    // % for 0x0d; a disabled, unselected card gets no fill.
    if (selected)
    {
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (0.0f, 0.0f, w, h);
        g.setColour (OrvanePalette::accent);
        g.fillRect (0.0f, 0.0f, w, juce::jmin (h, 2.5f));
    }
    else if (isEnabledStage())
    {
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (0.0f, 0.0f, w, h);
    }

    g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x80));
    // Centred at w - 0.5, the 1 px line fills exactly the last pixel column.
    g.drawLine (w - 0.5f, 5.0f, w - 0.5f, h - 5.0f, 1.0f);
}

void StageCardComponent::resized()
{
    selectionGate.setBounds (getLocalBounds());

    // Fixed parts take 52 px on the right and 20 px on the left, so the combo reaches its full 70
    // px at an inner width of 142, a card of 150. Narrower cards shrink the combo first: at 120 it
    // gets 40 px.
    auto inner = getLocalBounds().reduced (4);
    mixScrub.setBounds (inner.removeFromBottom (10));
    inner.removeFromBottom (1);
    auto row = inner;

    // The enable box sits 2 px right of its slot's centre.
    const auto enableSlot = row.removeFromRight (24);
    // Starting 2 px into a slot of its own width, the box ends 2 px beyond it, still inside the
    // card's 4 px inset.
    enableToggle.setBounds (enableSlot.getCentreX() - 10, enableSlot.getCentreY() - 12, 24, 24);
    row.removeFromRight (2);
    sidechainToggle.setBounds (row.removeFromRight (24).withSizeKeepingCentre (24, 24));
    row.removeFromRight (2);

    numberLabel.setBounds (row.removeFromLeft (18));
    row.removeFromLeft (2);
    typeCombo.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 70)));
}
