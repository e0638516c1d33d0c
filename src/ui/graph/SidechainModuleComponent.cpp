/*
 * Ties a panel of sidechain controls to plugin parameters through JUCE attachments. The toggle,
 * source switch and four knobs are bound once, in the constructor; bindStage binds the target menu
 * and depth slider anew for each stage selected. A selection enters at setSelectedStage and, if an
 * edit is open, waits in pendingStage until the drag's end or a tick tries it again. tick also
 * compares the sidechain switch with lastActive and changes the dimming when it flips.
 */
#include "ui/graph/SidechainModuleComponent.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParameterLayout.h"
#include "ui/look/ControlLabels.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/WireMagnifier.h"

#include <cmath>

namespace
{
using ControlLabels::setupFieldTitle;
using ControlLabels::setupReadout;

// The detector's levels and times: their parameters' host texts are plain numbers.
juce::String formatDb (double value) { return juce::String (value, 1) + " dB"; }

juce::String formatMs (double value) { return juce::String (value, value < 10.0 ? 2 : 1) + " ms"; }

// The sign is chosen after rounding, so 0.4 reads "0%" rather than "+0%"; 12.5 reads "+13%", and a
// negative number brings its own minus.
juce::String formatSignedDepthPercent (double value)
{
    const auto whole = (int) std::round (value); // halves away from zero
    return (whole > 0 ? "+" : "") + juce::String (whole) + "%";
}

juce::String stageSuffix (int stageIndex) { return juce::String (stageIndex + 1); }

constexpr int kMarginX = 10;
constexpr int kMarginY = 6;
constexpr int kLeftColumnWidth = 186;
constexpr int kLeftColumnGap = 20;
// Toggle, a gap of 7 and the source switch fill this width: 77 + 104 = 181. The routing fields
// fill the column likewise, 106 + 80 = 186, so these numbers have to change together.
constexpr int kToggleRowWidth = 181;
constexpr int kToggleWidth = 70;
constexpr int kToggleHeight = 22;
constexpr int kSourceOffset = 77;
constexpr int kSourceWidth = 104;
constexpr int kSourceHeight = 18;
constexpr int kRoutingFieldWidth = 90;
constexpr int kDepthOffset = 106;
constexpr int kDepthWidth = 80;
constexpr int kDepthReadoutTop = 68;
constexpr int kDepthReadoutHeight = 11;
} // namespace

SidechainModuleComponent::SidechainModuleComponent (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
    , handles (TheOrvaneAudioProcessor::handlesOf (state))
{
    using P = OrvaneParameterSlots;
    enableToggle.setName ("SIDECHAIN");
    enableToggle.setClickingTogglesState (true);
    enableToggle.setTooltip ("Master on/off for the Independent Sidechain modulation path");
    addAndMakeVisible (enableToggle);
    enableAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        apvts, handles.global (P::gSidechainEnabled).id, enableToggle);

    addAndMakeVisible (sourceControl);
    sourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        apvts, handles.global (P::gSidechainInputSource).id, sourceControl);

    level.build (*this, apvts, P::gSidechainLevelDb, "LEVEL", formatDb,
                 "Gain applied to the detected signal before Threshold");
    threshold.build (*this, apvts, P::gSidechainThresholdDb, "THRESHOLD", formatDb,
                     "Level the detector must reach before the gate opens (2dB fixed hysteresis on close)");
    attack.build (*this, apvts, P::gSidechainAttackMs, "ATTACK", formatMs,
                  "How quickly the shared envelope rises once the gate opens");
    release.build (*this, apvts, P::gSidechainReleaseMs, "RELEASE", formatMs,
                   "How quickly the shared envelope falls once the gate closes");

    setupFieldTitle (routingTitle, juce::String::fromUTF8 ("STAGE 1 \xc2\xb7 ROUTING"));
    addAndMakeVisible (routingTitle);

    setupFieldTitle (targetCaption, "TARGET");
    targetCaption.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (targetCaption);

    // Item ids start at 1 because JUCE keeps 0 for no selection. The list must be filled before
    // bindStage attaches the menu, as the attachment finds the item to select from the number of
    // items.
    targetCombo.addItemList (motionTargetLabels (false), 1);
    targetCombo.setTooltip ("Selects which parameter the Sidechain controls on the selected stage.");
    addAndMakeVisible (targetCombo);

    setupFieldTitle (depthCaption, "DEPTH");
    depthCaption.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (depthCaption);

    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    depthSlider.getProperties().set (OrvaneLookAndFeel::propThickCentredSlider, true);
    depthSlider.getProperties().set (OrvaneLookAndFeel::propCentredSliderNeutralValue, 0.0);
    depthSlider.getProperties().set (OrvaneLookAndFeel::propCentredSliderThicknessScale, 0.56);
    depthSlider.setTooltip (
        "Scales the Sidechain envelope toward a signed maximum movement on the selected stage's target.");
    addAndMakeVisible (depthSlider);

    setupReadout (depthReadout);
    addAndMakeVisible (depthReadout);

    depthMagnifierAttachment = OrvaneMagnifierWiring::wireMagnifier (depthSlider, formatSignedDepthPercent);
    // A selection that came during a drag is bound once the drag has ended.
    depthSlider.onDragEnd = [this] { bindPendingStage(); };

    // selectedStage is still -1 here, so bindStage does not take stage 0 for the one already bound
    // and makes the first pair of attachments.
    setSelectedStage (0);

    enabledValue = handles.global (P::gSidechainEnabled).raw;
    // Applied once here because tick acts on changes alone: a panel opened with the sidechain off
    // would otherwise stay bright.
    lastActive = enabledValue != nullptr && enabledValue->load() >= 0.5f;
    applyActiveVisualState (lastActive);
}

SidechainModuleComponent::~SidechainModuleComponent()
{
    for (auto* c : { &level, &threshold, &attack, &release })
        c->closeHeldGesture();
    // selectedStage is still the stage a drag began on, since a selection made meanwhile sits in
    // pendingStage.
    if (selectedStage >= 0)
        depthDragGuard.closeGestureOn (
            handles.stage (selectedStage, OrvaneParameterSlots::sSidechainDepthPercent).parameter);
}

void SidechainModuleComponent::setSelectedStage (int stageIndex)
{
    if (stageIndex < 0 || stageIndex > 7)
        return;

    if (depthDragGuard.isDragging() || targetCombo.isPopupActive())
    {
        // One slot, so the last selection wins: 3 then 5 during one drag binds 5 alone. Going back
        // to the bound stage overwrites the slot too, and nothing is rebound.
        pendingStage = stageIndex;
        return;
    }
    // Cleared for a direct selection as well, or the next tick would bind an older waiting stage
    // over the new one.
    pendingStage = -1;
    bindStage (stageIndex);
}

void SidechainModuleComponent::bindPendingStage()
{
    // Goes back through setSelectedStage so that both conditions are tested again; if an edit is
    // still open, the index is stored once more for a later tick.
    if (pendingStage >= 0)
        setSelectedStage (pendingStage);
}

void SidechainModuleComponent::bindStage (int stageIndex)
{
    if (stageIndex == selectedStage)
        return;

    selectedStage = stageIndex;
    const auto n = stageSuffix (stageIndex);
    routingTitle.setText ("STAGE " + n + " " + juce::String::fromUTF8 ("\xc2\xb7") + " ROUTING",
                          juce::dontSendNotification);

    // The old attachment must be gone before the new one is built. Building one sets the menu to
    // the new stage's value, and an old attachment still listening would write that value into the
    // previous stage's target. The depth slider below follows the same order.
    targetAttachment.reset();
    targetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        apvts, handles.stage (stageIndex, OrvaneParameterSlots::sSidechainTarget).id, targetCombo);

    depthAttachment.reset();
    depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        apvts, handles.stage (stageIndex, OrvaneParameterSlots::sSidechainDepthPercent).id, depthSlider);
    // The attachment gives every slider its default on double click; the depth has none.
    depthSlider.setDoubleClickReturnValue (false, 0.0);
    // The readout is also filled by hand, as the attachment may have fired no callback: on the
    // first bind the lambda is set after it, and between two stages of equal depth the slider's
    // value does not change.
    depthSlider.onValueChange = [this] { showDepth(); };
    showDepth();
}

void SidechainModuleComponent::showDepth()
{
    depthReadout.setText (formatSignedDepthPercent (depthSlider.getValue()), juce::dontSendNotification);
}

void SidechainModuleComponent::tick()
{
    const auto active = enabledValue != nullptr && enabledValue->load() >= 0.5f;
    if (active != lastActive)
    {
        lastActive = active;
        applyActiveVisualState (active);
    }
    // A selection held while the target menu was open.
    if (pendingStage >= 0)
        bindPendingStage();
}

void SidechainModuleComponent::applyActiveVisualState (bool active)
{
    const auto alpha = active ? 1.0f : kDimmedAlpha;
    sourceControl.setAlpha (alpha);
    for (auto* c : { &level, &threshold, &attack, &release })
        c->setAlpha (alpha);
    for (auto* child : std::initializer_list<juce::Component*> { &routingTitle, &targetCaption, &targetCombo,
                                                                 &depthCaption, &depthSlider, &depthReadout })
        child->setAlpha (alpha);
}

void SidechainModuleComponent::resized()
{
    const auto contentWidth = juce::jmax (getWidth() - 2 * kMarginX, 0);
    const auto contentHeight = juce::jmax (getHeight() - 2 * kMarginY, 0);

    // The left column: toggle and source switch, then the routing group.
    const auto leftWidth = juce::jmin (kLeftColumnWidth, contentWidth);
    // At a width of 600 the content is 580: 186 for the left column, 20 for the gap and 374 for
    // the knobs, from x 216 to 590. A narrowing panel loses knob width first, then the gap, then
    // the column.
    auto remaining = contentWidth - leftWidth;
    const auto leftGap = juce::jmin (kLeftColumnGap, remaining);
    remaining -= leftGap;
    const auto blockX = kMarginX + (leftWidth - kLeftColumnWidth) / 2;

    // The y positions add up what take returns, so the calls must stay in order from top to
    // bottom. With each band given in full, captions start at 38, controls run from 49 to 65, and
    // the readout sits below at its fixed 68.
    ModulePanel::Bands bands { contentHeight };
    const auto rowHeight = bands.take (22);
    const auto toggleX = kMarginX + (leftWidth - kToggleRowWidth) / 2;
    enableToggle.setBounds (toggleX, kMarginY + (rowHeight - kToggleHeight) / 2, kToggleWidth, kToggleHeight);
    sourceControl.setBounds (toggleX + kSourceOffset, kMarginY + (rowHeight - kSourceHeight) / 2, kSourceWidth,
                             kSourceHeight);

    const auto captionY = kMarginY + rowHeight + bands.take (10);
    const auto captionHeight = bands.take (10);
    routingTitle.setBounds (blockX, captionY, kLeftColumnWidth, captionHeight);
    targetCaption.setBounds (blockX, captionY, kRoutingFieldWidth, captionHeight);
    depthCaption.setBounds (blockX + kDepthOffset, captionY, kDepthWidth, captionHeight);

    const auto controlY = captionY + captionHeight + bands.take (1);
    const auto controlHeight = bands.take (16);
    targetCombo.setBounds (blockX, controlY, kRoutingFieldWidth, controlHeight);
    depthSlider.setBounds (blockX + kDepthOffset, controlY, kDepthWidth, controlHeight);
    // On the row of the knob readouts at the panel's usual height.
    depthReadout.setBounds (blockX + kDepthOffset, kDepthReadoutTop, kDepthWidth, kDepthReadoutHeight);

    ModuleKnobColumn::layOutRow ({ &level, &threshold, &attack, &release }, kMarginX + leftWidth + leftGap, remaining,
                                 kMarginY, contentHeight);
}

void SidechainModuleComponent::paint (juce::Graphics& g) { ModulePanel::paintBackground (g, getLocalBounds()); }
