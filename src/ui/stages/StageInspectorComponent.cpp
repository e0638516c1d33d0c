/*
 * Builds and runs the editing panel of one selected filter stage, with shared controls that take
 * the place of its own when a scope is global. The constructor caches raw parameter pointers,
 * builds a control set per stage and attaches the controls. One pass in resized() then does the
 * upkeep: it reads scopes, sync, target and source into a MotionView, shows and lays out the sets,
 * and rebinds the Motion cluster. The same controls serve Motion 1 and Motion 2, so flags record
 * what each is attached to, and a mismatch triggers a new attachment. While a Motion control is
 * held, the previous view stays.
 */
#include "ui/stages/StageInspectorComponent.h"

#include "engine/PluginProcessor.h"
#include "engine/common/StageFrequency.h"
#include "engine/filters/FilterOutputs.h"
#include "engine/modulation/ModulationMapping.h"
#include "engine/motion/MotionShapes.h"
#include "params/OrvaneParameterLayout.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinLookAndFeelBase.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/WireMagnifier.h"
#include "ui/stages/StageInspectorText.h"

#include <cmath>

namespace
{
using namespace StageInspectorText;
using Slot = OrvaneParameterSlots;

// Item ids are the position in the list plus one, since a ComboBox keeps id 0 for no selection. An
// empty name gets no item but still uses up its position, so the names A, empty, C give ids 1 and
// 3.
void fillFrom (juce::ComboBox& combo, const juce::StringArray& names)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            combo.addItem (names[i], i + 1);
}

// Shown: visible and taking clicks; not shown: hidden and letting them through.
void show (juce::Component& c, bool shown)
{
    c.setVisible (shown);
    c.setInterceptsMouseClicks (shown, shown);
}

bool isOn (const std::atomic<float>* raw) { return raw != nullptr && raw->load (std::memory_order_relaxed) >= 0.5f; }

// A choice index: the raw value rounded (halves away from zero) and clamped;
// a value that is not a number counts as the first entry.
int indexOf (const std::atomic<float>* raw, int last)
{
    const auto v = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
    // Infinities are caught here as well as NaN, because lround gives no dependable result for
    // either.
    if (! std::isfinite (v))
        return 0;
    // With last = 4, a raw 2.5 gives 3, 7 gives 4 and -1 gives 0, so callers get an index within
    // their list.
    return juce::jlimit (0, last, (int) std::lround ((double) v));
}

// Amount kinds are signed percentages for targets other than Frequency; the other kinds are swings
// in Hz. Dimming, tooltips and the value format of the depth knobs follow this test.
bool isAmountKind (StageInspectorComponent::ModDepthBindingKind kind)
{
    return kind == StageInspectorComponent::m1Amount || kind == StageInspectorComponent::m2Amount;
}

// The parameter a depth binding edits, of a stage and of the global layer.
Slot::StageParam stageDepthSlot (StageInspectorComponent::ModDepthBindingKind kind)
{
    // rebindDepth and closeHeldGestures both go through this mapping, so a drag ends on the
    // parameter the knob was attached to. Motion 1 frequency depth shares its case with default,
    // so any kind yields a parameter.
    switch (kind)
    {
        case StageInspectorComponent::m1Amount: return Slot::sMotionAmount;
        case StageInspectorComponent::m2FrequencyDepth: return Slot::sM2FrequencyDepthHz;
        case StageInspectorComponent::m2Amount: return Slot::sM2MotionAmount;
        case StageInspectorComponent::m1FrequencyDepth:
        default: return Slot::sModDepthHz;
    }
}

Slot::GlobalParam globalDepthSlot (StageInspectorComponent::ModDepthBindingKind kind)
{
    switch (kind)
    {
        case StageInspectorComponent::m1Amount: return Slot::gGlobalMotionAmount;
        case StageInspectorComponent::m2FrequencyDepth: return Slot::gGlobalM2FrequencyDepthHz;
        case StageInspectorComponent::m2Amount: return Slot::gGlobalM2MotionAmount;
        case StageInspectorComponent::m1FrequencyDepth:
        default: return Slot::gGlobalModDepthHz;
    }
}

bool isDragging (const juce::Slider& slider) { return slider.getThumbBeingDragged() >= 0; }

// A parameter's default, the value its knob returns to on double click.
double defaultOf (Slot::GlobalParam slot) { return OrvaneParameters::spec (slot).defaultValue; }

} // namespace

//==============================================================================
StageInspectorComponent::M2Switch::M2Switch()
    : KavrinToggle ("M2", 1)
{
    setColour (juce::ToggleButton::tickColourId, OrvanePalette::brandPink);
    // A JUCE button also runs onClick when its attachment moves it to a new parameter value, for
    // instance under automation. The userClicking flag tells the two apart, so onUserClick runs
    // just for the user's own clicks.
    onClick = [this]
    {
        if (userClicking && onUserClick)
            onUserClick();
    };
}

void StageInspectorComponent::M2Switch::mouseUp (const juce::MouseEvent& e)
{
    // The base class delivers the click inside this call, so the flag has to be up for exactly
    // that long; ScopedValueSetter puts the old value back on return.
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    KavrinToggle::mouseUp (e);
}

void StageInspectorComponent::M2Switch::handleCommandMessage (int commandId)
{
    // A click started by triggerClick, as the Return key does, arrives as a posted command instead
    // of a mouse event, so the flag has to be raised here too.
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    KavrinToggle::handleCommandMessage (commandId);
}

//==============================================================================
StageInspectorComponent::StageInspectorComponent (juce::AudioProcessorValueTreeState& state,
                                                  TheOrvaneAudioProcessor& processor)
    : apvts (state)
    , handles (processor.parameterHandles)
    , modScopeControl ("STAGE", "GLOBAL", Texts::get().stageScopeTip, Texts::get().globalScopeTip, 9.0f)
    , m2ScopeControl ("STAGE", "GLOBAL", Texts::get().stageScopeTip, Texts::get().globalScopeTip, 9.0f)
    , driveScopeControl ("STAGE", "GLOBAL", "Each stage uses its own independent Drive amount.",
                         "All enabled stages share one Drive amount.", 9.0f)
{
    globalValues.focusHz = handles.global (Slot::gFocusHz).raw;
    globalValues.spread = handles.global (Slot::gSpread).raw;
    globalValues.driveScope = handles.global (Slot::gDriveScope).raw;
    globalValues.modScope = handles.global (Slot::gModScope).raw;
    globalValues.m2Scope = handles.global (Slot::gM2Scope).raw;
    globalValues.modTempoSync = handles.global (Slot::gGlobalModTempoSync).raw;
    globalValues.m2TempoSync = handles.global (Slot::gGlobalM2TempoSync).raw;

    // All sets have to exist before the resized() call below, because showSelectedSet walks
    // through every one of them and not just the selected one.
    for (int s = 0; s < kNumStages; ++s)
        buildControlSet (s);

    addAndMakeVisible (modScopeControl);
    attachButton (modScopeControl, modScopeAttachment, handles.global (Slot::gModScope).id);

    addAndMakeVisible (driveScopeControl);
    attachButton (driveScopeControl, driveScopeAttachment, handles.global (Slot::gDriveScope).id);

    buildGlobalControls();

    selectedStage = 0;
    resized();
    applyModScopeControlBinding (controlSets[0], shownView);
}

// Has to happen before the members are destroyed, while the sliders, binding flags and parameter
// handles can still be read.
StageInspectorComponent::~StageInspectorComponent() { closeHeldGestures(); }

void StageInspectorComponent::addKnob (LabelledKnob& knob, const juce::String& caption, const juce::String& id,
                                       Formatter formatter, std::optional<double> doubleClickValue)
{
    knob.addTo (*this, caption);
    // The attachment installs the parameter's range, value and text functions on the slider, so it
    // is made before the formatter is applied.
    attachSlider (knob.knob, knob.attachment, id, doubleClickValue);
    knob.showValuesAs (formatter);
}

// Creates the shared Motion controls on their Motion 1 parameters. Flags such as
// globalRateBoundToM2 must start out saying the same, because later passes look only at the flags,
// not at the attachments, to decide whether to rebind.
void StageInspectorComponent::buildGlobalControls()
{
    const auto& texts = Texts::get();
    const auto id = [this] (Slot::GlobalParam slot) -> const juce::String& { return handles.global (slot).id; };

    addKnob (globalDrive, "Drive", id (Slot::gGlobalDrive), formatDrive);
    globalDrive.knob.setTooltip (
        "Sets the shared pre-filter Drive amount used by all enabled stages; each stage's dry path remains undriven.");

    addKnob (globalRate, texts.modRate, id (Slot::gGlobalModRateHz), editorValueText (Slot::gGlobalModRateHz));
    globalRate.knob.setTooltip ("Sets the shared Motion cycle speed used by every enabled stage.");

    addKnob (globalDepth, texts.modDepth, id (Slot::gGlobalModDepthHz), formatHzOrKHz);

    addChildComponent (globalSyncToggle);
    attachButton (globalSyncToggle, globalSyncAttachment, id (Slot::gGlobalModTempoSync));
    globalSyncToggle.setTooltip (texts.syncTip);

    addChildComponent (globalDivisionControl);
    globalDivisionControl.setParameter (handles.global (Slot::gGlobalModSyncDivision).parameter);

    setupCompactCaption (globalSourceCaption, "SOURCE");
    addChildComponent (globalSourceCaption);
    // The items go in before the attachment is made: the attachment selects an item as it is
    // created, and it maps the parameter's range onto the number of items present.
    fillFrom (globalSourceCombo, motionSourceLabels());
    addChildComponent (globalSourceCombo);
    attachComboBox (globalSourceCombo, globalSourceAttachment, id (Slot::gGlobalMotionSource));
    globalSourceCombo.setTooltip ("Selects the shared modulation source used by every enabled stage.");

    // Filter Mix and Output are always there; they return to a value on double click.
    mix.addTo (*this, "Filter Mix", true);
    mix.knob.setTooltip ("Blends the original input with the complete eight-stage filter chain before Drift");
    attachSlider (mix.knob, mix.attachment, id (Slot::gMixPercent), defaultOf (Slot::gMixPercent));
    mix.showValuesAs (editorValueText (Slot::gMixPercent));

    output.addTo (*this, "Output", true);
    attachSlider (output.knob, output.attachment, id (Slot::gOutputTrimDb), defaultOf (Slot::gOutputTrimDb));
    output.showValuesAs (editorValueText (Slot::gOutputTrimDb));
    output.knob.setTooltip (
        "Adjusts level after Drift and before the output safety ceiling; it does not change the filter response.");

    addChildComponent (globalM2Toggle);
    attachButton (globalM2Toggle, globalM2Attachment, id (Slot::gGlobalM2Enabled));
    globalM2Toggle.onUserClick = [this] { handleM2Click(); };
    globalM2Toggle.setTooltip (texts.m2Tip);

    addChildComponent (m2ScopeControl);
    attachButton (m2ScopeControl, m2ScopeAttachment, id (Slot::gM2Scope));
}

//==============================================================================
void StageInspectorComponent::buildControlSet (int s)
{
    auto& set = controlSets[(size_t) s];
    auto& values = stageValues[(size_t) s];
    const auto& texts = Texts::get();
    const auto id = [this, s] (Slot::StageParam slot) -> const juce::String& { return handles.stage (s, slot).id; };

    values.filterMode = handles.stage (s, Slot::sFilterMode).raw;
    values.octaveOffset = handles.stage (s, Slot::sOctaveOffset).raw;
    values.motionSource = handles.stage (s, Slot::sMotionSource).raw;
    values.m2Source = handles.stage (s, Slot::sM2Source).raw;
    values.motionTarget = handles.stage (s, Slot::sMotionTarget).raw;
    values.m2Target = handles.stage (s, Slot::sM2Target).raw;
    values.m1TempoSync = handles.stage (s, Slot::sM1TempoSync).raw;
    values.m2TempoSync = handles.stage (s, Slot::sM2TempoSync).raw;

    set.header.setJustificationType (juce::Justification::centredLeft);
    set.header.setFont (KavrinTypography::Fonts::get().medium (14.5f));
    set.header.setColour (juce::Label::textColourId, OrvanePalette::textPrimary);
    addChildComponent (set.header);
    set.frequencyLabel.setJustificationType (juce::Justification::centredRight);
    set.frequencyLabel.setFont (KavrinTypography::Fonts::get().medium (16.0f));
    set.frequencyLabel.setColour (juce::Label::textColourId, OrvanePalette::accent);
    addChildComponent (set.frequencyLabel);

    addKnob (set.offset, "Offset", id (Slot::sOctaveOffset), formatOctave);
    set.offset.knob.setTooltip (
        "Sets this stage's frequency offset from Focus, in octaves; Spread scales the offset globally.");

    addKnob (set.drive, "Drive", id (Slot::sDrive), formatDrive);
    set.drive.knob.setTooltip ("Drives this stage's input before filtering; the stage's dry path remains undriven.");

    // Rate, sync, division, depth, source, target and phase start on the stage's Motion 1
    // parameters, and a pass moves them to the Motion 2 ones when that view is shown. The set's
    // flags and its depthKind must start out accordingly.
    addKnob (set.rate, texts.modRate, id (Slot::sModRateHz), editorValueText (Slot::sModRateHz));
    set.rate.knob.setTooltip ("Sets this stage's Motion cycle speed.");

    addChildComponent (set.syncToggle);
    attachButton (set.syncToggle, set.syncAttachment, id (Slot::sM1TempoSync));
    set.syncToggle.setTooltip (texts.syncTip);

    addChildComponent (set.divisionControl);
    set.divisionControl.setParameter (handles.stage (s, Slot::sM1SyncDivision).parameter);

    // Depth, resonance and gain get no tooltip here. Theirs depend on the target or the filter
    // type and are set on each pass by bindDepth and showSelectedSet.
    addKnob (set.depth, texts.modDepth, id (Slot::sModDepthHz), formatHzOrKHz);
    addKnob (set.resonance, texts.resonance, id (Slot::sResonance), formatResonance);
    addKnob (set.gain, "Gain", id (Slot::sGainDb), formatDb);

    addKnob (set.feedback, "Feedback", id (Slot::sCombFeedback), formatSignedPercent);
    set.feedback.knob.setTooltip ("Sets the strength of the comb filter's repeating delay pattern.");

    addKnob (set.damping, "Damping", id (Slot::sCombDamping), formatPercent);
    set.damping.knob.setTooltip ("Softens the high end of the comb filter's repeating pattern.");

    buildVowelBar (set, id (Slot::sFormantVowel));

    addKnob (set.amount, "Amount", id (Slot::sFormantAmount), formatPercent);
    set.amount.knob.setTooltip ("Blends the driven source toward the formant-only resonator signal; higher values "
                                "become increasingly narrow and subtractive.");

    addKnob (set.skew, "Skew", id (Slot::sStereoSkewOctaves), editorValueText (Slot::sStereoSkewOctaves));
    set.skew.knob.setTooltip (
        "Offsets the left and right channels' effective frequency in opposite directions, in octaves.");

    setupCompactCaption (set.sourceCaption, "SOURCE");
    addChildComponent (set.sourceCaption);
    fillFrom (set.sourceCombo, motionSourceLabels());
    addChildComponent (set.sourceCombo);
    attachComboBox (set.sourceCombo, set.sourceAttachment, id (Slot::sMotionSource));
    set.sourceCombo.setTooltip ("Selects this stage's modulation source.");

    setupCompactCaption (set.targetCaption, texts.target);
    addChildComponent (set.targetCaption);
    fillFrom (set.targetCombo, motionTargetLabels (false));
    addChildComponent (set.targetCombo);
    attachComboBox (set.targetCombo, set.targetAttachment, id (Slot::sMotionTarget));

    addKnob (set.phase, "PHASE", id (Slot::sM1PhaseOffsetDegrees), editorValueText (Slot::sM1PhaseOffsetDegrees));
    set.phase.knob.setTooltip (texts.phaseTip);

    addChildComponent (set.m2Toggle);
    attachButton (set.m2Toggle, set.m2Attachment, id (Slot::sM2Enabled));
    set.m2Toggle.setTooltip (texts.m2Tip);
    set.m2Toggle.onUserClick = [this] { handleM2Click(); };
}

// The vowel bar shows the parameter's own vowel text and no bubble.
void StageInspectorComponent::buildVowelBar (StageControlSet& set, const juce::String& id)
{
    setupFieldTitle (set.vowelTitle, "Vowel");
    addChildComponent (set.vowelTitle);
    set.vowelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    set.vowelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    set.vowelSlider.getProperties().set (OrvaneLookAndFeel::propVowelStyle, true);
    addChildComponent (set.vowelSlider);
    setupReadout (set.vowelReadout);
    addChildComponent (set.vowelReadout);
    attachSlider (set.vowelSlider, set.vowelAttachment, id);
    // The attachment has already pushed the first value by now, so this callback misses it and the
    // readout is filled once by hand below. The callback holds a reference to set, which requires
    // the entry in controlSets to stay in place for as long as the slider lives.
    set.vowelSlider.onValueChange = [&set]
    {
        set.vowelReadout.setText (set.vowelSlider.getTextFromValue (set.vowelSlider.getValue()),
                                  juce::dontSendNotification);
    };
    set.vowelReadout.setText (set.vowelSlider.getTextFromValue (set.vowelSlider.getValue()),
                              juce::dontSendNotification);
    set.vowelSlider.setTooltip ("Morphs continuously between the A/E/I/O/U formant tables.");
}

void StageInspectorComponent::attachSlider (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment,
                                            const juce::String& id, std::optional<double> doubleClickValue)
{
    // The old attachment must go first. Otherwise the new one would be built while the old was
    // still listening, and the range and value it gives the slider would be written to the
    // previous parameter.
    attachment.reset();
    attachment = std::make_unique<SliderAttachment> (apvts, id, slider);
    ++attachmentsMade;

    // The framework's attachment gives every slider its default as a
    // double-click value; here only the knobs with a neutral setting keep one.
    slider.setDoubleClickReturnValue (doubleClickValue.has_value(), doubleClickValue.value_or (0.0));

    // The new parameter's range can put the same value elsewhere on the knob (0 Hz
    // of depth at the start, 0 % of amount at the centre), and the slider repaints
    // only when its value changes.
    slider.repaint();
}

void StageInspectorComponent::attachButton (juce::Button& button, std::unique_ptr<ButtonAttachment>& attachment,
                                            const juce::String& id)
{
    // Released first as in attachSlider: the new attachment sets the button's state, and a
    // listener still bound to the old parameter would copy that state into it.
    attachment.reset();
    attachment = std::make_unique<ButtonAttachment> (apvts, id, button);
    ++attachmentsMade;
}

void StageInspectorComponent::attachComboBox (juce::ComboBox& combo, std::unique_ptr<ComboBoxAttachment>& attachment,
                                              const juce::String& id)
{
    // Released first so that the selection made by the new attachment does not reach the previous
    // parameter. The combo's items must already be in place when this method is called.
    attachment.reset();
    attachment = std::make_unique<ComboBoxAttachment> (apvts, id, combo);
    ++attachmentsMade;
}

void StageInspectorComponent::closeHeldGestures()
{
    // The attachments go before their sliders, so a drag still running here
    // would never see its end; close it on the parameter it is bound to.
    const auto close = [] (const juce::Slider& slider, const OrvaneParameterHandle& bound)
    {
        // The drag opened a change gesture on the parameter, and a host expects each begin to be
        // matched by one end. A slider that is not held has no open gesture, so it gets no end
        // either.
        if (isDragging (slider) && bound.parameter != nullptr)
            bound.parameter->endChangeGesture();
    };

    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& set = controlSets[(size_t) s];
        const auto stage = [this, s] (Slot::StageParam slot) -> const OrvaneParameterHandle&
        { return handles.stage (s, slot); };
        close (set.offset.knob, stage (Slot::sOctaveOffset));
        close (set.drive.knob, stage (Slot::sDrive));
        // Controls that serve both Motion layers are looked up through their binding flags, not
        // through the M2 switches. With rateBoundToM2 set, the held knob began its gesture on
        // sM2RateHz, so that is where it must end.
        close (set.rate.knob, stage (set.rateBoundToM2 ? Slot::sM2RateHz : Slot::sModRateHz));
        close (set.depth.knob, stage (stageDepthSlot (set.depthKind)));
        close (set.resonance.knob, stage (Slot::sResonance));
        close (set.gain.knob, stage (Slot::sGainDb));
        close (set.feedback.knob, stage (Slot::sCombFeedback));
        close (set.damping.knob, stage (Slot::sCombDamping));
        close (set.vowelSlider, stage (Slot::sFormantVowel));
        close (set.amount.knob, stage (Slot::sFormantAmount));
        close (set.skew.knob, stage (Slot::sStereoSkewOctaves));
        close (set.phase.knob, stage (set.phaseBoundToM2 ? Slot::sM2PhaseOffsetDegrees : Slot::sM1PhaseOffsetDegrees));
    }

    close (globalDrive.knob, handles.global (Slot::gGlobalDrive));
    close (globalRate.knob, handles.global (globalRateBoundToM2 ? Slot::gGlobalM2RateHz : Slot::gGlobalModRateHz));
    close (globalDepth.knob, handles.global (globalDepthSlot (globalDepthKind)));
    close (mix.knob, handles.global (Slot::gMixPercent));
    close (output.knob, handles.global (Slot::gOutputTrimDb));
}

//==============================================================================
int StageInspectorComponent::getStageType (int stageIndex) const
{
    // allPass is the highest index accepted, so a filter type numbered above it would be taken for
    // allPass until this bound is raised.
    return indexOf (stageValues[(size_t) stageIndex].filterMode, FilterTypes::allPass);
}

bool StageInspectorComponent::isM2ViewActive() const
{
    // Which switch counts follows the Motion 2 scope, so the answer comes from the one that is
    // shown for that scope. The button's state is read, not the parameter, so a click already
    // counts in the pass that handleM2Click starts.
    if (isOn (globalValues.m2Scope))
        return globalM2Toggle.getToggleState();
    return controlSets[(size_t) shownStage()].m2Toggle.getToggleState();
}

StageInspectorComponent::MotionView StageInspectorComponent::readMotionView (int s) const
{
    const auto& values = stageValues[(size_t) s];

    MotionView view;
    view.m2View = isM2ViewActive();
    view.m2Global = isOn (globalValues.m2Scope);
    // Scope belongs to the layer in view. With Motion 1 global, Motion 2 per stage and the M2
    // switch off, layerGlobal is true while m2Global is false: the shared Motion 1 controls
    // appear, yet the stage keeps its own M2 switch.
    view.layerGlobal = view.m2View ? view.m2Global : isOn (globalValues.modScope);
    view.driveGlobal = isOn (globalValues.driveScope);
    view.stageSync = isOn (view.m2View ? values.m2TempoSync : values.m1TempoSync);
    view.globalSync = isOn (view.m2View ? globalValues.m2TempoSync : globalValues.modTempoSync);
    // This is the stage's Motion 1 sync in either view, because bindingFor needs it when Motion 2
    // targets the Motion 1 rate.
    view.m1SyncOn = isOn (values.m1TempoSync);
    view.target = view.m2View ? indexOf (values.m2Target, ModulationMapping::kNumM2Targets - 1)
                              : indexOf (values.motionTarget, ModulationMapping::kNumM1Targets - 1);
    view.source = indexOf (view.m2View ? values.m2Source : values.motionSource, MotionShapes::kNumSources - 1);
    return view;
}

// Covers the controls that a change of view could hide, rebind or refill. Rebinding a knob in
// mid-drag would drop the attachment that has to report the end of the gesture, and refilling a
// combo would change the list beneath its open popup. Offset, skew and the filter controls are
// left out, as the view has no say over them.
bool StageInspectorComponent::motionEditInProgress() const
{
    const auto& set = controlSets[(size_t) shownStage()];
    return isDragging (set.drive.knob) || isDragging (set.rate.knob) || isDragging (set.depth.knob)
           || isDragging (set.phase.knob) || isDragging (globalDrive.knob) || isDragging (globalRate.knob)
           || isDragging (globalDepth.knob) || set.divisionControl.isPressed() || globalDivisionControl.isPressed()
           || set.sourceCombo.isPopupActive() || set.targetCombo.isPopupActive() || globalSourceCombo.isPopupActive();
}

void StageInspectorComponent::handleM2Click()
{
    // Taken before the pass, which overwrites shownView. The state afterwards is asked from the
    // switches instead, because the pass keeps the old view while a Motion control is held.
    const auto before = shownView.m2View;
    resized();
    const auto now = isM2ViewActive();
    if (now != before && onM2ViewChanged)
        onM2ViewChanged (now);
}

// Parameters can change from the host without a resize or a click here, so each tick repeats the
// complete pass. Where nothing changed, header texts and attachments are left alone, because both
// are compared with a remembered state first.
void StageInspectorComponent::tick() { resized(); }

void StageInspectorComponent::setSelectedStage (int stageIndex)
{
    selectedStage = stageIndex;
    resized();
}

//==============================================================================
void StageInspectorComponent::updateHeader (int s)
{
    // The focus, octave offset and spread pointers are read below without a null test, unlike
    // those given to isOn and indexOf, so all three must be valid by the time a pass runs.
    auto& set = controlSets[(size_t) s];
    auto& values = stageValues[(size_t) s];
    const auto type = getStageType (s);

    // The last shown type is remembered, so the title is built only when the type changes. Stages
    // count from 0 and titles from 1: s = 2 reads STAGE 3.
    if (type != values.headerType)
    {
        values.headerType = type;
        set.header.setText ("STAGE " + juce::String (s + 1) + " " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"))
                                + " " + fullTypeNameFor ((OrvaneBand::FilterType) type),
                            juce::dontSendNotification);
    }

    // The stage frequency as the cards compute it, with the same stand-ins for
    // values that are not usable.
    const auto frequency = StageFrequency::shownHz (globalValues.focusHz->load (std::memory_order_relaxed),
                                                    values.octaveOffset->load (std::memory_order_relaxed),
                                                    globalValues.spread->load (std::memory_order_relaxed));

    if (frequency != values.headerFrequency)
    {
        values.headerFrequency = frequency;
        set.frequencyLabel.setText (formatHzOrKHz (frequency), juce::dontSendNotification);
    }
}

void StageInspectorComponent::resized()
{
    const auto stage = shownStage();

    // The Motion cluster's view: read fresh, or kept while the user holds a control.
    const auto view = motionEditInProgress() ? shownView : readMotionView (stage);
    // One snapshot serves the steps below, so a scope or sync value changed by the host midway
    // cannot give two of them different answers.
    shownView = view;

    // The order matters: the cluster binding copies the bounds of the stage's controls onto the
    // shared ones, so it has to come after layoutSelectedSet.
    showSelectedSet (view);
    updateHeader (stage);
    layoutSelectedSet (view);
    applyModScopeControlBinding (controlSets[(size_t) stage], view);
    applyMotionClusterBinding (stage, view);
    layoutOutputColumn();
}

void StageInspectorComponent::showSelectedSet (const MotionView& view)
{
    // Every set, not only the shown one: a component's visibility is set once
    // per pass, so nothing is shown and hidden again within one pass.
    const auto& texts = Texts::get();
    for (int k = 0; k < kNumStages; ++k)
    {
        auto& set = controlSets[(size_t) k];
        const auto sel = k == shownStage();
        const auto type = getStageType (k);

        for (auto* c : std::initializer_list<juce::Component*> { &set.header, &set.frequencyLabel })
            show (*c, sel);
        set.offset.setShown (sel);
        set.skew.setShown (sel);
        show (set.targetCaption, sel);
        show (set.targetCombo, sel);
        set.phase.setShown (sel);

        // Drive, rate, depth, source, sync and division follow the scopes.
        const auto stageDrive = sel && ! view.driveGlobal;
        const auto stageLayer = sel && ! view.layerGlobal;
        set.drive.setShown (stageDrive);
        for (auto* c : std::initializer_list<juce::Component*> { &set.rate.title, &set.depth.title, &set.depth.knob,
                                                                 &set.depth.readout, &set.sourceCaption,
                                                                 &set.sourceCombo, &set.syncToggle })
            show (*c, stageLayer);
        // Rate knob and division box exclude each other. With stageLayer and stageSync both true,
        // the box shows while the knob and its readout are hidden; the rate title and the sync
        // switch, handled above, stay.
        show (set.rate.knob, stageLayer && ! view.stageSync);
        show (set.rate.readout, stageLayer && ! view.stageSync);
        show (set.divisionControl, stageLayer && view.stageSync);
        // Depends on the Motion 2 scope alone and not on layerGlobal, so the stage's switch stays
        // within reach when a global Motion 1 layer is in view.
        show (set.m2Toggle, sel && ! view.m2Global);

        set.resonance.title.setText (type == FilterTypes::allPass ? texts.width : texts.resonance,
                                     juce::dontSendNotification);
        set.resonance.knob.setTooltip (FilterTypes::isFormant (type) ? texts.formantWidthTip : texts.resonanceTip);
        const auto gainUsed = FilterTypes::hasGain (type);
        set.gain.knob.setTooltip (gainUsed ? texts.gainTip : texts.gainUnusedTip);

        const auto showComb = sel && FilterTypes::isComb (type);
        const auto showFormant = sel && FilterTypes::isFormant (type);
        set.resonance.setShown (sel && FilterTypes::usesQ (type));
        set.gain.setShown (sel && gainUsed);
        set.feedback.setShown (showComb);
        set.damping.setShown (showComb);
        for (auto* c : std::initializer_list<juce::Component*> { &set.vowelTitle, &set.vowelSlider, &set.vowelReadout })
            show (*c, showFormant);
        set.amount.setShown (showFormant);
    }
}

StageInspectorComponent::MotionBinding StageInspectorComponent::bindingFor (const MotionView& view,
                                                                            int filterType) noexcept
{
    // The result depends on the two arguments alone and no control is touched here. Choosing
    // parameters and dimming is thus kept apart from the attaching, which the bind methods do.
    MotionBinding b;
    const auto m2 = view.m2View;
    b.m2 = m2;
    b.source = m2 ? Slot::sM2Source : Slot::sMotionSource;
    b.target = m2 ? Slot::sM2Target : Slot::sMotionTarget;
    b.rate = m2 ? Slot::sM2RateHz : Slot::sModRateHz;
    b.tempoSync = m2 ? Slot::sM2TempoSync : Slot::sM1TempoSync;
    b.division = m2 ? Slot::sM2SyncDivision : Slot::sM1SyncDivision;
    b.phase = m2 ? Slot::sM2PhaseOffsetDegrees : Slot::sM1PhaseOffsetDegrees;
    b.globalSource = m2 ? Slot::gGlobalM2Source : Slot::gGlobalMotionSource;
    b.globalRate = m2 ? Slot::gGlobalM2RateHz : Slot::gGlobalModRateHz;
    b.globalTempoSync = m2 ? Slot::gGlobalM2TempoSync : Slot::gGlobalModTempoSync;
    b.globalDivision = m2 ? Slot::gGlobalM2SyncDivision : Slot::gGlobalModSyncDivision;

    // Sample & Hold and Smooth Random keep no phase.
    b.phaseUsable = ! MotionShapes::isRandom (view.source);

    // A target the stage's filter type ignores is dimmed, and so is the depth
    // group that would move it: the formant's amount and vowel, the gain.
    // Motion 1 Rate is suspended while Motion 1 follows the tempo.
    using namespace ModulationMapping;
    // The formant and gain cases set dimsDepth, the Motion 1 rate case does not: there the target
    // box is dimmed but the depth group stays at full strength.
    auto dimsDepth = false;
    switch (view.target)
    {
        case targetFormantAmount:
        case targetFormantVowel: b.targetDimmed = dimsDepth = ! FilterTypes::isFormant (filterType); break;
        case targetGain: b.targetDimmed = dimsDepth = ! FilterTypes::hasGain (filterType); break;
        case targetM1Rate: b.targetDimmed = b.targetSuspended = view.m1SyncOn; break;
        default: break;
    }

    // Depth: frequency swing (target Frequency) or signed amount of the shown layer.
    b.depthKind = (ModDepthBindingKind) ((m2 ? m2FrequencyDepth : m1FrequencyDepth)
                                         + (view.target != targetFrequency ? 1 : 0));
    // The sum above needs each amount kind to sit right after its frequency kind in the enum.
    // Motion 2 with target Gain gives m2FrequencyDepth + 1 = m2Amount, so depth becomes
    // sM2MotionAmount and globalDepth becomes gGlobalM2MotionAmount.
    b.depth = stageDepthSlot (b.depthKind);
    b.globalDepth = globalDepthSlot (b.depthKind);
    // With target Gain on a filter type without gain, the kind is an amount and dimsDepth is true,
    // so the depth group fades together with the target.
    b.depthDimmed = isAmountKind (b.depthKind) && dimsDepth;
    return b;
}

void StageInspectorComponent::applyMotionClusterBinding (int s, const MotionView& view)
{
    auto& set = controlSets[(size_t) s];
    const auto binding = bindingFor (view, getStageType (s));

    // M2 switches: the global one stands in for the stage's when Motion 2 is global.
    show (globalM2Toggle, view.m2Global);
    if (view.m2Global)
        globalM2Toggle.setBounds (set.m2Toggle.getBounds());

    bindSourceAndTarget (s, view, binding);
    bindRateAndSync (s, view, binding);
    bindDepth (s, binding);
}

void StageInspectorComponent::bindSourceAndTarget (int s, const MotionView& view, const MotionBinding& binding)
{
    auto& set = controlSets[(size_t) s];
    const auto& texts = Texts::get();
    const auto m2 = binding.m2;

    show (globalSourceCaption, view.layerGlobal);
    show (globalSourceCombo, view.layerGlobal);
    if (view.layerGlobal)
    {
        globalSourceCaption.setBounds (set.sourceCaption.getBounds());
        globalSourceCombo.setBounds (set.sourceCombo.getBounds());
    }
    // Checked even while a global scope hides the stage's combo, so a later change of scope finds
    // it on the right layer. The flags are held per stage: a stage that was not selected when the
    // view changed is rebound once it is.
    if (set.sourceBoundToM2 != m2)
    {
        attachComboBox (set.sourceCombo, set.sourceAttachment, handles.stage (s, binding.source).id);
        set.sourceBoundToM2 = m2;
    }
    if (globalSourceBoundToM2 != m2)
    {
        attachComboBox (globalSourceCombo, globalSourceAttachment, handles.global (binding.globalSource).id);
        globalSourceBoundToM2 = m2;
    }

    // Target: five items for Motion 1, seven for Motion 2.
    if (set.targetBoundToM2 != m2)
    {
        // The attachment goes before the list does, so the old parameter is never linked to the
        // other layer's items. Clearing without notification keeps listeners from seeing the empty
        // selection in between.
        set.targetAttachment.reset();
        set.targetCombo.clear (juce::dontSendNotification);
        fillFrom (set.targetCombo, motionTargetLabels (m2));
        attachComboBox (set.targetCombo, set.targetAttachment, handles.stage (s, binding.target).id);
        set.targetBoundToM2 = m2;
    }
    set.targetCaption.setText (set.targetBoundToM2 ? texts.m2Target : texts.target, juce::dontSendNotification);

    if (set.phaseBoundToM2 != m2)
    {
        attachSlider (set.phase.knob, set.phase.attachment, handles.stage (s, binding.phase).id);
        set.phaseBoundToM2 = m2;
    }
    const auto phaseUsable = binding.phaseUsable;
    // A random source makes the knob inert and half transparent but leaves it in place. The phase
    // parameter itself is not touched, so its value still stands when another source is chosen.
    set.phase.knob.setEnabled (phaseUsable);
    set.phase.knob.setInterceptsMouseClicks (phaseUsable, phaseUsable);
    set.phase.knob.setAlpha (phaseUsable ? 1.0f : 0.5f);
    set.phase.title.setAlpha (phaseUsable ? 1.0f : 0.5f);
    set.phase.knob.setTooltip (phaseUsable ? texts.phaseTip : texts.phaseUnusedTip);

    set.targetCombo.setTooltip (binding.targetSuspended ? texts.targetSuspendedTip : texts.targetTip);
    set.targetCombo.setAlpha (binding.targetDimmed ? 0.5f : 1.0f);
    // A dimmed target box still takes clicks, since choosing another target is one way out of the
    // dimmed state.
    set.targetCombo.setInterceptsMouseClicks (true, true);
}

void StageInspectorComponent::bindRateAndSync (int s, const MotionView& view, const MotionBinding& binding)
{
    auto& set = controlSets[(size_t) s];
    const auto& texts = Texts::get();
    const auto m2 = binding.m2;
    const auto layerGlobal = view.layerGlobal;

    if (set.rateBoundToM2 != m2)
    {
        attachSlider (set.rate.knob, set.rate.attachment, handles.stage (s, binding.rate).id);
        set.rateBoundToM2 = m2;
    }
    if (globalRateBoundToM2 != m2)
    {
        attachSlider (globalRate.knob, globalRate.attachment, handles.global (binding.globalRate).id);
        globalRateBoundToM2 = m2;
    }
    // Titles are taken from the flags just updated, so each caption names the layer its knob is
    // really attached to.
    set.rate.title.setText (set.rateBoundToM2 ? texts.m2Rate : texts.modRate, juce::dontSendNotification);
    globalRate.title.setText (globalRateBoundToM2 ? texts.m2Rate : texts.modRate, juce::dontSendNotification);

    // Tempo sync and division of the shown layer, stage and global.
    if (set.syncBoundToM2 != m2)
    {
        attachButton (set.syncToggle, set.syncAttachment, handles.stage (s, binding.tempoSync).id);
        set.syncBoundToM2 = m2;
    }
    if (set.divisionBoundToM2 != m2)
    {
        // The division control is given the parameter itself instead of an attachment, so
        // attachmentsMade does not count this change.
        set.divisionControl.setParameter (handles.stage (s, binding.division).parameter);
        set.divisionBoundToM2 = m2;
    }
    set.divisionControl.refreshFromParameter();

    if (globalSyncBoundToM2 != m2)
    {
        attachButton (globalSyncToggle, globalSyncAttachment, handles.global (binding.globalTempoSync).id);
        globalSyncBoundToM2 = m2;
    }
    if (globalDivisionBoundToM2 != m2)
    {
        globalDivisionControl.setParameter (handles.global (binding.globalDivision).parameter);
        globalDivisionBoundToM2 = m2;
    }
    globalDivisionControl.refreshFromParameter();

    // With sync on, the division box stands where the rate knob was.
    show (globalSyncToggle, layerGlobal);
    show (globalDivisionControl, layerGlobal && view.globalSync);
    show (globalRate.knob, layerGlobal && ! view.globalSync);
    show (globalRate.readout, layerGlobal && ! view.globalSync);
    if (layerGlobal)
    {
        globalSyncToggle.setBounds (set.syncToggle.getBounds());
        globalDivisionControl.setBounds (set.divisionControl.getBounds());
        // Brought above its siblings so that an overlapping control cannot cover it; false leaves
        // the keyboard focus where it is.
        globalSyncToggle.toFront (false);
    }
}

void StageInspectorComponent::bindDepth (int s, const MotionBinding& binding)
{
    auto& set = controlSets[(size_t) s];
    const auto& texts = Texts::get();
    const auto kind = binding.depthKind;
    // Compared by kind and not by a Motion 1 or 2 flag, because a new target can change the
    // parameter within one layer: going from Frequency to Gain in Motion 1 moves the knob from
    // sModDepthHz to sMotionAmount.
    if (set.depthKind != kind)
    {
        rebindDepth (false, set, s, kind);
        set.depthKind = kind;
    }
    // The kind comes from the shown stage's target, so selecting a stage with another sort of
    // target can rebind the shared knob as well.
    if (globalDepthKind != kind)
    {
        rebindDepth (true, set, s, kind);
        globalDepthKind = kind;
    }
    // Relies on the enum listing both Motion 2 kinds after both Motion 1 kinds.
    const auto stageDepthM2 = set.depthKind >= m2FrequencyDepth;
    const auto globalDepthM2 = globalDepthKind >= m2FrequencyDepth;
    set.depth.title.setText (stageDepthM2 ? texts.m2Depth : texts.modDepth, juce::dontSendNotification);
    globalDepth.title.setText (globalDepthM2 ? texts.m2Depth : texts.modDepth, juce::dontSendNotification);

    const auto depthAlpha = binding.depthDimmed ? 0.5f : 1.0f;
    set.depth.setAlpha (depthAlpha);
    globalDepth.setAlpha (depthAlpha);

    set.depth.knob.setTooltip (isAmountKind (set.depthKind) ? texts.stageAmountTip : texts.stageFrequencyTip);
    globalDepth.knob.setTooltip (isAmountKind (globalDepthKind) ? texts.globalAmountTip : texts.globalFrequencyTip);
}

// Attaches one depth knob and leaves the remembered kind to the caller. With global true, set and
// stageIndex have no effect; otherwise set has to be the control set of stageIndex, or the knob
// would edit another stage.
void StageInspectorComponent::rebindDepth (bool global, StageControlSet& set, int stageIndex, ModDepthBindingKind kind)
{
    auto& knob = global ? globalDepth : set.depth;
    const auto& bound = global ? handles.global (globalDepthSlot (kind))
                               : handles.stage (stageIndex, stageDepthSlot (kind));
    attachSlider (knob.knob, knob.attachment, bound.id);
    // The format changes with the parameter, since the same knob shows a frequency for one kind
    // and a signed percentage for the other.
    knob.showValuesAs (isAmountKind (kind) ? formatSignedPercent : formatHzOrKHz);
}
