#include "ui/stages/StageInspectorComponent.h"

#include "engine/stages/OrvaneBand.h"
#include "engine/stages/OrvaneChain.h"
#include "params/OrvaneParamIDs.h"
#include "params/OrvaneParameterLayout.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinLookAndFeelBase.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/WireMagnifier.h"

#include <cmath>

namespace
{
namespace ID = OrvaneParamIDs;

using Formatter = juce::String (*) (double);

//==============================================================================
// Value texts

// Nearest integer, halves away from zero.
long rounded (double x) { return std::lround (x); }

juce::String fixed (double x, int decimals) { return juce::String (x, decimals); }

juce::String formatSignedPercent (double x) { return (x >= 0.0 ? "+" : "") + juce::String (rounded (100.0 * x)) + "%"; }

juce::String formatHzOrKHz (double x)
{
    // To the nearest thousandth of a hertz first: a parameter's normalised round
    // trip leaves 1000 Hz (the default Focus among them) a few millionths short,
    // and that is 1.00 kHz, not 1000.0 Hz.
    x = std::round (x * 1000.0) / 1000.0;
    if (x < 1000.0)
        return fixed (x, x < 10.0 ? 2 : 1) + " Hz";
    return fixed (x / 1000.0, 2) + " kHz";
}

juce::String formatDrive (double x) { return fixed (x, 2) + "x"; }

// Two decimals below 10, one below 100, whole numbers above.
juce::String formatScaled (double x)
{
    if (x < 10.0)
        return fixed (x, 2);
    if (x < 100.0)
        return fixed (x, 1);
    return juce::String (rounded (x));
}

juce::String formatMotionRateHz (double x) { return formatScaled (x) + " Hz"; }
juce::String formatMixPercent (double x) { return fixed (x, 1) + "%"; }
juce::String formatOutputDb (double x) { return (x > 0.0 ? "+" : "") + fixed (x, 1) + " dB"; }
juce::String formatOctave (double x) { return (x >= 0.0 ? "+" : "") + fixed (x, 2) + " oct"; }
juce::String formatResonance (double x) { return formatScaled (x); }
juce::String formatDb (double x) { return (x >= 0.0 ? "+" : "") + fixed (x, 1) + " dB"; }
juce::String formatPercent (double x) { return juce::String (rounded (100.0 * x)) + "%"; }

juce::String formatStereoSkew (double x)
{
    if (std::abs (x) < 0.005)
        return "0.00 oct";
    return (x > 0.0 ? "+" : "") + fixed (x, 2) + " oct";
}

juce::String formatPhaseOffsetDegrees (double x)
{
    return juce::String (rounded (x)) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
}

//==============================================================================
// Names and texts

const juce::String& fullTypeNameFor (OrvaneBand::FilterType type)
{
    static const juce::String names[] = { "LOWPASS",    "BANDPASS", "HIGHPASS", "NOTCH",   "LOW SHELF",
                                          "HIGH SHELF", "PEAK",     "COMB",     "FORMANT", "ALL PASS" };
    return names[juce::jlimit (0, 9, (int) type)];
}

const juce::StringArray& motionTargetItemNames()
{
    static const juce::StringArray names { "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain" };
    return names;
}

const juce::StringArray& motionTargetItemNamesM2()
{
    static const juce::StringArray names { "Frequency", "Stereo Skew",   "Formant Amount", "Formant Vowel",
                                           "Gain",      "Motion 1 Rate", "Motion 1 Depth" };
    return names;
}

// Texts the pass assigns again and again, made once so that a steady pass
// copies a reference instead of building a string.
struct Texts
{
    const juce::String resonance { "Resonance" }, width { "Width" };
    const juce::String modRate { "Mod Rate" }, m2Rate { "M2 Rate" };
    const juce::String modDepth { "Mod Depth" }, m2Depth { "M2 Depth" };
    const juce::String target { "TARGET" }, m2Target { "M2 TARGET" };

    const juce::String resonanceTip { "Controls the resonance or sharpness of this stage's filter response." };
    const juce::String formantWidthTip { "Controls the shared width of all three formant resonances; higher values "
                                         "make the vowel peaks narrower and more distinct." };
    const juce::String gainTip { "Boosts or cuts this stage's filter response." };
    const juce::String gainUnusedTip { "Gain is not used by this filter type." };
    const juce::String targetTip { "Selects what this Motion layer's source signal modulates." };
    const juce::String targetSuspendedTip {
        "Motion 1 Rate modulation is suspended while Motion 1 Tempo Sync is enabled."
    };
    const juce::String phaseTip { "Offsets this stage's position within the selected Motion layer's cycle." };
    const juce::String phaseUnusedTip { "Phase Offset has no effect on Sample & Hold or Smooth Random -- their "
                                        "timing depends only on elapsed cycles, not phase position." };
    const juce::String stageAmountTip {
        "Sets this stage's signed movement amount for the selected target, from -100% to +100%."
    };
    const juce::String stageFrequencyTip { "Sets this stage's maximum absolute frequency swing, up to 4000 Hz." };
    const juce::String globalAmountTip { "Sets the shared signed movement amount, from -100% to +100%, applied "
                                         "according to each enabled stage's target." };
    const juce::String globalFrequencyTip {
        "Sets the shared maximum absolute frequency swing, up to 4000 Hz, for enabled stages targeting Frequency."
    };
    const juce::String syncTip { "Synchronizes this Motion layer's cycle rate to the host tempo." };
    const juce::String m2Tip { "Enable or disable Motion 2" };
    const juce::String stageScopeTip { "Each stage uses its own independent modulation generator." };
    const juce::String globalScopeTip { "All stages use one shared, phase-locked modulation generator." };

    static const Texts& get()
    {
        static const Texts texts;
        return texts;
    }
};

//==============================================================================
// Control styling and wiring

void setupFieldTitle (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (10.0f));
    label.setColour (juce::Label::textColourId, OrvanePalette::controlTitleColour);
}

void setupReadout (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().regular (10.5f));
    label.setColour (juce::Label::textColourId, OrvanePalette::textPrimary);
}

void setupCompactCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (9.0f));
    label.setColour (juce::Label::textColourId, OrvanePalette::controlTitleColour);
}

// Keeps the label equal to the formatter applied to the slider's value, whatever
// moves it: a drag, automation through the attachment, or a rebinding.
void wireReadout (juce::Slider& slider, juce::Label& label, Formatter formatter)
{
    slider.onValueChange = [&slider, &label, formatter]
    { label.setText (formatter (slider.getValue()), juce::dontSendNotification); };
    label.setText (formatter (slider.getValue()), juce::dontSendNotification);
}

std::unique_ptr<OrvaneValueMagnifierAttachment> wireMagnifier (OrvaneMagnifiedRotaryControl& control,
                                                               Formatter formatter)
{
    return OrvaneMagnifierWiring::wireMagnifier (control, formatter);
}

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
    if (! std::isfinite (v))
        return 0;
    return juce::jlimit (0, last, (int) rounded ((double) v));
}

bool isAmountKind (StageInspectorComponent::ModDepthBindingKind kind)
{
    return kind == StageInspectorComponent::m1Amount || kind == StageInspectorComponent::m2Amount;
}

juce::String depthIdFor (bool global, int stageNumber, StageInspectorComponent::ModDepthBindingKind kind)
{
    switch (kind)
    {
        case StageInspectorComponent::m1Amount:
            return global ? ID::globalMotionAmount : ID::stageParam (stageNumber, "_motionAmount");
        case StageInspectorComponent::m2FrequencyDepth:
            return global ? ID::globalM2FrequencyDepthHz : ID::stageParam (stageNumber, "_m2FrequencyDepthHz");
        case StageInspectorComponent::m2Amount:
            return global ? ID::globalM2MotionAmount : ID::stageParam (stageNumber, "_m2MotionAmount");
        case StageInspectorComponent::m1FrequencyDepth:
        default: return global ? ID::globalModDepthHz : ID::stageParam (stageNumber, "_modDepthHz");
    }
}

bool isDragging (const juce::Slider& slider) { return slider.getThumbBeingDragged() >= 0; }

// The plate behind the header line: 10 px wider and 6 px taller on every side;
// none for a header of no size.
juce::Rectangle<int> plateAround (juce::Rectangle<int> header)
{
    if (header.getWidth() < 1 || header.getHeight() < 1)
        return {};
    return header.expanded (10, 6);
}

constexpr int kKnobWidth = 82;
constexpr int kKnobSize = 70;
constexpr int kRowGap = 10;

// A knob field: an 82-pixel slot with a 70-pixel knob.
StageInspectorComponent::FieldSlot knobSlot (juce::Label& title, juce::Component& control, juce::Label& readout)
{
    return { &title, &control, &readout, kKnobWidth, true, kKnobSize, 0 };
}
} // namespace

//==============================================================================
StageInspectorComponent::M2Switch::M2Switch()
    : KavrinToggle ("M2", 1)
{
    setColour (juce::ToggleButton::tickColourId, OrvanePalette::brandPink);
    onClick = [this]
    {
        if (userClicking && onUserClick)
            onUserClick();
    };
}

void StageInspectorComponent::M2Switch::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    KavrinToggle::mouseUp (e);
}

void StageInspectorComponent::M2Switch::handleCommandMessage (int commandId)
{
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    KavrinToggle::handleCommandMessage (commandId);
}

//==============================================================================
StageInspectorComponent::StageInspectorComponent (juce::AudioProcessorValueTreeState& state, TheOrvaneAudioProcessor&)
    : apvts (state)
    , modScopeControl ("STAGE", "GLOBAL", Texts::get().stageScopeTip, Texts::get().globalScopeTip, 9.0f)
    , m2ScopeControl ("STAGE", "GLOBAL", Texts::get().stageScopeTip, Texts::get().globalScopeTip, 9.0f)
    , driveScopeControl ("STAGE", "GLOBAL", "Each stage uses its own independent Drive amount.",
                         "All enabled stages share one Drive amount.", 9.0f)
{
    const auto& texts = Texts::get();

    globalValues.focusHz = apvts.getRawParameterValue (ID::focusHz);
    globalValues.spread = apvts.getRawParameterValue (ID::spread);
    globalValues.driveScope = apvts.getRawParameterValue (ID::driveScope);
    globalValues.modScope = apvts.getRawParameterValue (ID::modScope);
    globalValues.m2Scope = apvts.getRawParameterValue (ID::m2Scope);
    globalValues.modTempoSync = apvts.getRawParameterValue (ID::globalModTempoSync);
    globalValues.m2TempoSync = apvts.getRawParameterValue (ID::globalM2TempoSync);

    for (int s = 0; s < kNumStages; ++s)
        buildControlSet (s);

    addAndMakeVisible (modScopeControl);
    attachButton (modScopeControl, modScopeAttachment, ID::modScope);

    addAndMakeVisible (driveScopeControl);
    attachButton (driveScopeControl, driveScopeAttachment, ID::driveScope);

    setupFieldTitle (globalDriveTitle, "Drive");
    addChildComponent (globalDriveTitle);
    addChildComponent (globalDriveSlider);
    setupReadout (globalDriveReadout);
    addChildComponent (globalDriveReadout);
    attachSlider (globalDriveSlider, globalDriveAttachment, ID::globalDrive);
    wireReadout (globalDriveSlider, globalDriveReadout, formatDrive);
    globalDriveMagnifier = wireMagnifier (globalDriveSlider, formatDrive);
    globalDriveSlider.setTooltip (
        "Sets the shared pre-filter Drive amount used by all enabled stages; each stage's dry path remains undriven.");

    setupFieldTitle (globalRateTitle, texts.modRate);
    addChildComponent (globalRateTitle);
    addChildComponent (globalRateSlider);
    setupReadout (globalRateReadout);
    addChildComponent (globalRateReadout);
    attachSlider (globalRateSlider, globalRateAttachment, ID::globalModRateHz);
    wireReadout (globalRateSlider, globalRateReadout, formatMotionRateHz);
    globalRateMagnifier = wireMagnifier (globalRateSlider, formatMotionRateHz);
    globalRateSlider.setTooltip ("Sets the shared Motion cycle speed used by every enabled stage.");

    setupFieldTitle (globalDepthTitle, texts.modDepth);
    addChildComponent (globalDepthTitle);
    addChildComponent (globalDepthSlider);
    setupReadout (globalDepthReadout);
    addChildComponent (globalDepthReadout);
    attachSlider (globalDepthSlider, globalDepthAttachment, ID::globalModDepthHz);
    wireReadout (globalDepthSlider, globalDepthReadout, formatHzOrKHz);
    globalDepthMagnifier = wireMagnifier (globalDepthSlider, formatHzOrKHz);

    addChildComponent (globalSyncToggle);
    attachButton (globalSyncToggle, globalSyncAttachment, ID::globalModTempoSync);
    globalSyncToggle.setTooltip (texts.syncTip);

    addChildComponent (globalDivisionControl);
    globalDivisionControl.setParameter (apvts.getParameter (ID::globalModSyncDivision));

    setupCompactCaption (globalSourceCaption, "SOURCE");
    addChildComponent (globalSourceCaption);
    fillFrom (globalSourceCombo, motionSourceLabels());
    addChildComponent (globalSourceCombo);
    attachComboBox (globalSourceCombo, globalSourceAttachment, ID::globalMotionSource);
    globalSourceCombo.setTooltip ("Selects the shared modulation source used by every enabled stage.");

    setupFieldTitle (mixTitle, "Filter Mix");
    addAndMakeVisible (mixTitle);
    addAndMakeVisible (mixSlider);
    setupReadout (mixReadout);
    addAndMakeVisible (mixReadout);
    mixSlider.setTooltip ("Blends the original input with the complete eight-stage filter chain before Drift");
    attachSlider (mixSlider, mixAttachment, ID::mixPercent, 100.0);
    wireReadout (mixSlider, mixReadout, formatMixPercent);
    mixMagnifier = wireMagnifier (mixSlider, formatMixPercent);

    setupFieldTitle (outputTitle, "Output");
    addAndMakeVisible (outputTitle);
    addAndMakeVisible (outputSlider);
    setupReadout (outputReadout);
    addAndMakeVisible (outputReadout);
    attachSlider (outputSlider, outputAttachment, ID::outputTrimDb, 0.0);
    wireReadout (outputSlider, outputReadout, formatOutputDb);
    outputMagnifier = wireMagnifier (outputSlider, formatOutputDb);
    outputSlider.setTooltip (
        "Adjusts level after Drift and before the output safety ceiling; it does not change the filter response.");

    addChildComponent (globalM2Toggle);
    attachButton (globalM2Toggle, globalM2Attachment, ID::globalM2Enabled);
    globalM2Toggle.onUserClick = [this] { handleM2Click(); };
    globalM2Toggle.setTooltip (texts.m2Tip);

    addChildComponent (m2ScopeControl);
    attachButton (m2ScopeControl, m2ScopeAttachment, ID::m2Scope);

    selectedStage = 0;
    resized();
    applyModScopeControlBinding (controlSets[0], shownView);
    startTimer (kRefreshIntervalMs);
}

StageInspectorComponent::~StageInspectorComponent()
{
    stopTimer();
    closeHeldGestures();
}

//==============================================================================
void StageInspectorComponent::buildControlSet (int s)
{
    auto& set = controlSets[(size_t) s];
    auto& values = stageValues[(size_t) s];
    const auto& texts = Texts::get();
    const auto n = s + 1;
    const auto id = [n] (const char* suffix) { return ID::stageParam (n, suffix); };

    values.filterMode = apvts.getRawParameterValue (id ("_filterMode"));
    values.octaveOffset = apvts.getRawParameterValue (id ("_octaveOffset"));
    values.motionSource = apvts.getRawParameterValue (id ("_motionSource"));
    values.m2Source = apvts.getRawParameterValue (id ("_m2Source"));
    values.motionTarget = apvts.getRawParameterValue (id ("_motionTarget"));
    values.m2Target = apvts.getRawParameterValue (id ("_m2Target"));
    values.m1TempoSync = apvts.getRawParameterValue (id ("_m1TempoSync"));
    values.m2TempoSync = apvts.getRawParameterValue (id ("_m2TempoSync"));

    set.header.setJustificationType (juce::Justification::centredLeft);
    set.header.setFont (KavrinTypography::Fonts::get().medium (14.5f));
    set.header.setColour (juce::Label::textColourId, OrvanePalette::textPrimary);
    addChildComponent (set.header);
    set.frequencyLabel.setJustificationType (juce::Justification::centredRight);
    set.frequencyLabel.setFont (KavrinTypography::Fonts::get().medium (16.0f));
    set.frequencyLabel.setColour (juce::Label::textColourId, OrvanePalette::accent);
    addChildComponent (set.frequencyLabel);

    const auto knobField = [&] (juce::Label& title, const juce::String& caption, OrvaneMagnifiedRotaryControl& knob,
                                juce::Label& readout, std::unique_ptr<SliderAttachment>& attachment,
                                const juce::String& parameterId, Formatter formatter,
                                std::unique_ptr<OrvaneValueMagnifierAttachment>& magnifier)
    {
        setupFieldTitle (title, caption);
        addChildComponent (title);
        addChildComponent (knob);
        setupReadout (readout);
        addChildComponent (readout);
        attachSlider (knob, attachment, parameterId);
        wireReadout (knob, readout, formatter);
        magnifier = wireMagnifier (knob, formatter);
    };

    knobField (set.offsetTitle, "Offset", set.offsetSlider, set.offsetReadout, set.offsetAttachment,
               id ("_octaveOffset"), formatOctave, set.offsetMagnifier);
    set.offsetSlider.setTooltip (
        "Sets this stage's frequency offset from Focus, in octaves; Spread scales the offset globally.");

    knobField (set.driveTitle, "Drive", set.driveSlider, set.driveReadout, set.driveAttachment, id ("_drive"),
               formatDrive, set.driveMagnifier);
    set.driveSlider.setTooltip ("Drives this stage's input before filtering; the stage's dry path remains undriven.");

    knobField (set.rateTitle, texts.modRate, set.rateSlider, set.rateReadout, set.rateAttachment, id ("_modRateHz"),
               formatMotionRateHz, set.rateMagnifier);
    set.rateSlider.setTooltip ("Sets this stage's Motion cycle speed.");

    addChildComponent (set.syncToggle);
    attachButton (set.syncToggle, set.syncAttachment, id ("_m1TempoSync"));
    set.syncToggle.setTooltip (texts.syncTip);

    addChildComponent (set.divisionControl);
    set.divisionControl.setParameter (apvts.getParameter (id ("_m1SyncDivision")));

    knobField (set.depthTitle, texts.modDepth, set.depthSlider, set.depthReadout, set.depthAttachment,
               id ("_modDepthHz"), formatHzOrKHz, set.depthMagnifier);

    knobField (set.resonanceTitle, texts.resonance, set.resonanceSlider, set.resonanceReadout, set.resonanceAttachment,
               id ("_resonance"), formatResonance, set.resonanceMagnifier);

    knobField (set.gainTitle, "Gain", set.gainSlider, set.gainReadout, set.gainAttachment, id ("_gainDb"), formatDb,
               set.gainMagnifier);

    knobField (set.feedbackTitle, "Feedback", set.feedbackSlider, set.feedbackReadout, set.feedbackAttachment,
               id ("_combFeedback"), formatSignedPercent, set.feedbackMagnifier);
    set.feedbackSlider.setTooltip ("Sets the strength of the comb filter's repeating delay pattern.");

    knobField (set.dampingTitle, "Damping", set.dampingSlider, set.dampingReadout, set.dampingAttachment,
               id ("_combDamping"), formatPercent, set.dampingMagnifier);
    set.dampingSlider.setTooltip ("Softens the high end of the comb filter's repeating pattern.");

    // The vowel bar shows the parameter's own vowel text and no bubble.
    setupFieldTitle (set.vowelTitle, "Vowel");
    addChildComponent (set.vowelTitle);
    set.vowelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    set.vowelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    set.vowelSlider.getProperties().set (OrvaneLookAndFeel::propVowelStyle, true);
    addChildComponent (set.vowelSlider);
    setupReadout (set.vowelReadout);
    addChildComponent (set.vowelReadout);
    attachSlider (set.vowelSlider, set.vowelAttachment, id ("_formantVowel"));
    set.vowelSlider.onValueChange = [&set]
    {
        set.vowelReadout.setText (set.vowelSlider.getTextFromValue (set.vowelSlider.getValue()),
                                  juce::dontSendNotification);
    };
    set.vowelReadout.setText (set.vowelSlider.getTextFromValue (set.vowelSlider.getValue()),
                              juce::dontSendNotification);
    set.vowelSlider.setTooltip ("Morphs continuously between the A/E/I/O/U formant tables.");

    knobField (set.amountTitle, "Amount", set.amountSlider, set.amountReadout, set.amountAttachment,
               id ("_formantAmount"), formatPercent, set.amountMagnifier);
    set.amountSlider.setTooltip ("Blends the driven source toward the formant-only resonator signal; higher values "
                                 "become increasingly narrow and subtractive.");

    knobField (set.skewTitle, "Skew", set.skewSlider, set.skewReadout, set.skewAttachment, id ("_stereoSkewOctaves"),
               formatStereoSkew, set.skewMagnifier);
    set.skewSlider.setTooltip (
        "Offsets the left and right channels' effective frequency in opposite directions, in octaves.");

    setupCompactCaption (set.sourceCaption, "SOURCE");
    addChildComponent (set.sourceCaption);
    fillFrom (set.sourceCombo, motionSourceLabels());
    addChildComponent (set.sourceCombo);
    attachComboBox (set.sourceCombo, set.sourceAttachment, id ("_motionSource"));
    set.sourceCombo.setTooltip ("Selects this stage's modulation source.");

    setupCompactCaption (set.targetCaption, texts.target);
    addChildComponent (set.targetCaption);
    fillFrom (set.targetCombo, motionTargetItemNames());
    addChildComponent (set.targetCombo);
    attachComboBox (set.targetCombo, set.targetAttachment, id ("_motionTarget"));

    setupFieldTitle (set.phaseTitle, "PHASE");
    addChildComponent (set.phaseTitle);
    addChildComponent (set.phaseSlider);
    setupReadout (set.phaseReadout);
    addChildComponent (set.phaseReadout);
    attachSlider (set.phaseSlider, set.phaseAttachment, ID::stagePrefixed ("stageM1PhaseOffsetDegrees", n));
    wireReadout (set.phaseSlider, set.phaseReadout, formatPhaseOffsetDegrees);
    set.phaseMagnifier = wireMagnifier (set.phaseSlider, formatPhaseOffsetDegrees);
    set.phaseSlider.setTooltip (texts.phaseTip);

    addChildComponent (set.m2Toggle);
    attachButton (set.m2Toggle, set.m2Attachment, id ("_m2Enabled"));
    set.m2Toggle.setTooltip (texts.m2Tip);
    set.m2Toggle.onUserClick = [this] { handleM2Click(); };
}

void StageInspectorComponent::attachSlider (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment,
                                            const juce::String& id, std::optional<double> doubleClickValue)
{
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
    attachment.reset();
    attachment = std::make_unique<ButtonAttachment> (apvts, id, button);
    ++attachmentsMade;
}

void StageInspectorComponent::attachComboBox (juce::ComboBox& combo, std::unique_ptr<ComboBoxAttachment>& attachment,
                                              const juce::String& id)
{
    attachment.reset();
    attachment = std::make_unique<ComboBoxAttachment> (apvts, id, combo);
    ++attachmentsMade;
}

void StageInspectorComponent::closeHeldGestures()
{
    // The attachments go before their sliders, so a drag still running here
    // would never see its end; close it on the parameter it is bound to.
    const auto close = [this] (const juce::Slider& slider, const juce::String& id)
    {
        if (isDragging (slider))
            if (auto* parameter = apvts.getParameter (id))
                parameter->endChangeGesture();
    };

    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& set = controlSets[(size_t) s];
        const auto n = s + 1;
        const auto id = [n] (const char* suffix) { return ID::stageParam (n, suffix); };
        close (set.offsetSlider, id ("_octaveOffset"));
        close (set.driveSlider, id ("_drive"));
        close (set.rateSlider, id (set.rateBoundToM2 ? "_m2RateHz" : "_modRateHz"));
        close (set.depthSlider, depthIdFor (false, n, set.depthKind));
        close (set.resonanceSlider, id ("_resonance"));
        close (set.gainSlider, id ("_gainDb"));
        close (set.feedbackSlider, id ("_combFeedback"));
        close (set.dampingSlider, id ("_combDamping"));
        close (set.vowelSlider, id ("_formantVowel"));
        close (set.amountSlider, id ("_formantAmount"));
        close (set.skewSlider, id ("_stereoSkewOctaves"));
        close (set.phaseSlider,
               ID::stagePrefixed (set.phaseBoundToM2 ? "stageM2PhaseOffsetDegrees" : "stageM1PhaseOffsetDegrees", n));
    }

    close (globalDriveSlider, ID::globalDrive);
    close (globalRateSlider, globalRateBoundToM2 ? ID::globalM2RateHz : ID::globalModRateHz);
    close (globalDepthSlider, depthIdFor (true, 0, globalDepthKind));
    close (mixSlider, ID::mixPercent);
    close (outputSlider, ID::outputTrimDb);
}

//==============================================================================
int StageInspectorComponent::getStageType (int stageIndex) const
{
    return indexOf (stageValues[(size_t) stageIndex].filterMode, 9);
}

bool StageInspectorComponent::isM2ViewActive() const
{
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
    view.layerGlobal = view.m2View ? view.m2Global : isOn (globalValues.modScope);
    view.driveGlobal = isOn (globalValues.driveScope);
    view.stageSync = isOn (view.m2View ? values.m2TempoSync : values.m1TempoSync);
    view.globalSync = isOn (view.m2View ? globalValues.m2TempoSync : globalValues.modTempoSync);
    view.m1SyncOn = isOn (values.m1TempoSync);
    view.target = view.m2View ? indexOf (values.m2Target, 6) : indexOf (values.motionTarget, 4);
    view.source = indexOf (view.m2View ? values.m2Source : values.motionSource, 6);
    return view;
}

bool StageInspectorComponent::motionEditInProgress() const
{
    const auto& set = controlSets[(size_t) shownStage()];
    return isDragging (set.driveSlider) || isDragging (set.rateSlider) || isDragging (set.depthSlider)
           || isDragging (set.phaseSlider) || isDragging (globalDriveSlider) || isDragging (globalRateSlider)
           || isDragging (globalDepthSlider) || set.divisionControl.isPressed() || globalDivisionControl.isPressed()
           || set.sourceCombo.isPopupActive() || set.targetCombo.isPopupActive() || globalSourceCombo.isPopupActive();
}

void StageInspectorComponent::handleM2Click()
{
    const auto before = shownView.m2View;
    resized();
    const auto now = isM2ViewActive();
    if (now != before && onM2ViewChanged)
        onM2ViewChanged (now);
}

void StageInspectorComponent::timerCallback() { resized(); }

//==============================================================================
juce::Rectangle<int> StageInspectorComponent::layoutRow (juce::Rectangle<int> area, const std::vector<FieldSlot>& slots,
                                                         bool alignRight) const
{
    auto total = 0;
    for (const auto& slot : slots)
        total += slot.width;
    total += kRowGap * juce::jmax (0, (int) slots.size() - 1);

    auto x = area.getX();
    auto avail = area.getWidth();
    if (alignRight && total < avail)
    {
        x += avail - total;
        avail = total;
    }
    const auto rowX = x;

    for (const auto& slot : slots)
    {
        const auto cw = juce::jmin (avail, slot.width);
        avail -= cw;
        const auto gap = juce::jmin (avail, kRowGap);

        const auto size = slot.isRotary ? (slot.rotarySize > 0 ? slot.rotarySize : kKnobSize) : slot.height;
        const auto slotH = juce::jmin (area.getHeight(), size + 22 + (slot.readout != nullptr ? 18 : 0));
        const auto top = area.getY() + (area.getHeight() - slotH) / 2;

        const auto titleH = juce::jmin (slotH, 16);
        if (slot.title != nullptr)
            slot.title->setBounds (x, top, cw, titleH);
        const auto left = slotH - titleH;

        const auto g = juce::jmin (left, 6);
        const auto ch = juce::jmin (left - g, size);
        if (slot.control != nullptr)
        {
            if (slot.isRotary)
            {
                const auto rw = juce::jmin (cw, size);
                slot.control->setBounds (x + (cw - rw) / 2, top + titleH + g, rw, ch);
            }
            else
            {
                slot.control->setBounds (x, top + titleH + g, cw, ch);
            }
        }

        if (slot.readout != nullptr)
        {
            const auto rest = left - g - ch;
            const auto g2 = juce::jmin (rest, 5);
            slot.readout->setBounds (x, top + titleH + g + ch + g2, cw, juce::jmin (rest - g2, 13));
        }

        avail -= gap;
        x += cw + gap;
    }

    return { rowX, area.getY(), total, area.getHeight() };
}

void StageInspectorComponent::updateHeader (int s)
{
    auto& set = controlSets[(size_t) s];
    auto& values = stageValues[(size_t) s];
    const auto type = getStageType (s);

    if (type != values.headerType)
    {
        values.headerType = type;
        set.header.setText ("STAGE " + juce::String (s + 1) + " " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"))
                                + " " + fullTypeNameFor ((OrvaneBand::FilterType) type),
                            juce::dontSendNotification);
    }

    // The stage frequency as the cards compute it, with the same stand-ins for
    // values that are not usable.
    auto focus = globalValues.focusHz->load (std::memory_order_relaxed);
    auto spread = globalValues.spread->load (std::memory_order_relaxed);
    auto offset = values.octaveOffset->load (std::memory_order_relaxed);
    if (! (std::isfinite (focus) && focus > 0.0f))
        focus = 1000.0f;
    if (! (std::isfinite (spread) && spread > 0.0f))
        spread = 1.0f;
    if (! std::isfinite (offset))
        offset = OrvaneChain::kDefaultOctaveOffset;
    auto frequency = focus * std::exp2 (offset * spread);
    if (! std::isfinite (frequency))
        frequency = 1000.0f;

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
    shownView = view;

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

        for (auto* c : std::initializer_list<juce::Component*> {
                 &set.header, &set.frequencyLabel, &set.offsetTitle, &set.offsetSlider, &set.offsetReadout,
                 &set.skewTitle, &set.skewSlider, &set.skewReadout, &set.targetCaption, &set.targetCombo,
                 &set.phaseTitle, &set.phaseSlider, &set.phaseReadout })
            show (*c, sel);

        // Drive, rate, depth, source, sync and division follow the scopes.
        const auto stageDrive = sel && ! view.driveGlobal;
        const auto stageLayer = sel && ! view.layerGlobal;
        for (auto* c : std::initializer_list<juce::Component*> { &set.driveTitle, &set.driveSlider, &set.driveReadout })
            show (*c, stageDrive);
        for (auto* c : std::initializer_list<juce::Component*> { &set.rateTitle, &set.depthTitle, &set.depthSlider,
                                                                 &set.depthReadout, &set.sourceCaption,
                                                                 &set.sourceCombo, &set.syncToggle })
            show (*c, stageLayer);
        show (set.rateSlider, stageLayer && ! view.stageSync);
        show (set.rateReadout, stageLayer && ! view.stageSync);
        show (set.divisionControl, stageLayer && view.stageSync);
        show (set.m2Toggle, sel && ! view.m2Global);

        set.resonanceTitle.setText (type == OrvaneBand::allPass ? texts.width : texts.resonance,
                                    juce::dontSendNotification);
        set.resonanceSlider.setTooltip (type == OrvaneBand::formant ? texts.formantWidthTip : texts.resonanceTip);
        const auto gainUsed = type == OrvaneBand::lowShelf || type == OrvaneBand::highShelf || type == OrvaneBand::peak;
        set.gainSlider.setTooltip (gainUsed ? texts.gainTip : texts.gainUnusedTip);

        const auto showResonance = sel && type != OrvaneBand::comb;
        const auto showComb = sel && type == OrvaneBand::comb;
        const auto showFormant = sel && type == OrvaneBand::formant;
        for (auto* c : std::initializer_list<juce::Component*> { &set.resonanceTitle, &set.resonanceSlider,
                                                                 &set.resonanceReadout })
            show (*c, showResonance);
        for (auto* c : std::initializer_list<juce::Component*> { &set.gainTitle, &set.gainSlider, &set.gainReadout })
            show (*c, sel && gainUsed);
        for (auto* c :
             std::initializer_list<juce::Component*> { &set.feedbackTitle, &set.feedbackSlider, &set.feedbackReadout,
                                                       &set.dampingTitle, &set.dampingSlider, &set.dampingReadout })
            show (*c, showComb);
        for (auto* c :
             std::initializer_list<juce::Component*> { &set.vowelTitle, &set.vowelSlider, &set.vowelReadout,
                                                       &set.amountTitle, &set.amountSlider, &set.amountReadout })
            show (*c, showFormant);
    }
}

void StageInspectorComponent::layoutSelectedSet (const MotionView& view)
{
    auto& set = controlSets[(size_t) shownStage()];
    const auto type = getStageType (shownStage());
    const auto W = getWidth();
    const auto H = getHeight();

    auto gW = (int) (0.3f * (float) W);
    if (gW < 341)
        gW = 340;
    gW = juce::jmin (gW, W);
    const auto rem = W - gW;
    const auto half = rem / 2;
    const auto A = juce::jmax (half, 38);
    const auto availH = juce::jmax (H - 12, 0);

    std::vector<FieldSlot> firstRow;
    firstRow.reserve (4);
    firstRow.push_back (knobSlot (set.offsetTitle, set.offsetSlider, set.offsetReadout));
    if (type == OrvaneBand::comb)
    {
        firstRow.push_back (knobSlot (set.feedbackTitle, set.feedbackSlider, set.feedbackReadout));
        firstRow.push_back (knobSlot (set.dampingTitle, set.dampingSlider, set.dampingReadout));
    }
    else
    {
        firstRow.push_back (knobSlot (set.resonanceTitle, set.resonanceSlider, set.resonanceReadout));
        if (type >= OrvaneBand::lowShelf && type <= OrvaneBand::peak)
            firstRow.push_back (knobSlot (set.gainTitle, set.gainSlider, set.gainReadout));
        else if (type == OrvaneBand::formant)
            firstRow.push_back (knobSlot (set.amountTitle, set.amountSlider, set.amountReadout));
    }
    firstRow.push_back (knobSlot (set.skewTitle, set.skewSlider, set.skewReadout));

    const auto isFormant = type == OrvaneBand::formant;
    const auto contentH = juce::jmin (availH, isFormant ? 224 : 146);
    const auto topPad = juce::jmin (availH - contentH, 24);
    const auto headerH = juce::jmin (contentH, 26);
    const auto headerY = topPad + 6;
    const auto hGap = juce::jmin (contentH - headerH, 10);

    const auto stageX = rem < 702 ? 12 : A - 338;
    const auto stageW = rem < 702 ? A - 38 : 312;
    const juce::Rectangle<int> newHeaderBounds { stageX, headerY, stageW, headerH };
    if (newHeaderBounds != headerBounds)
    {
        // The plate is painted by the panel itself: its old place must go as well.
        repaint (plateAround (headerBounds).getUnion (plateAround (newHeaderBounds)));
        headerBounds = newHeaderBounds;
    }
    const auto freqW = juce::jmin (stageW, 88);
    set.header.setBounds (stageX, headerY, stageW - freqW - juce::jmin (stageW - freqW, 14), headerH);
    set.frequencyLabel.setBounds (stageX + stageW - freqW, headerY, freqW, headerH);

    const auto row1Y = headerY + headerH + hGap;
    auto r = contentH - headerH - hGap;
    const auto row1H = juce::jmin (r, 110);
    layoutRow ({ 12, row1Y, A - 38, row1H }, firstRow, true);

    if (isFormant)
    {
        r -= row1H;
        const auto g = juce::jmin (r, kRowGap);
        const std::vector<FieldSlot> vowelRow { { &set.vowelTitle, &set.vowelSlider, &set.vowelReadout, 152, false, 0,
                                                  28 } };
        layoutRow ({ 12, row1Y + row1H + g, A - 38, juce::jmin (r - g, 68) }, vowelRow, true);
    }

    // The Drive / Mod Rate / Mod Depth trio right of the middle band.
    const std::vector<FieldSlot> trio { knobSlot (set.driveTitle, set.driveSlider, set.driveReadout),
                                        knobSlot (set.rateTitle, set.rateSlider, set.rateReadout),
                                        knobSlot (set.depthTitle, set.depthSlider, set.depthReadout) };
    const juce::Rectangle<int> trioArea { gW + half + 26, 6 + juce::jmin (juce::jmax (availH - 213, 0), 10),
                                          juce::jmax (W - gW - half - 158, 0), juce::jmin (availH, 110) };
    motionRowBounds = layoutRow (trioArea, trio, false);
    const auto tx = motionRowBounds.getX();
    const auto ty = motionRowBounds.getY();
    const auto tw = motionRowBounds.getWidth();
    const auto tb = ty + motionRowBounds.getHeight();

    // The tempo-sync pair: the division box where the rate knob is, the SYNC
    // switch on its top-right corner.
    const auto rateBounds = set.rateSlider.getBounds();
    set.divisionControl.setBounds (rateBounds);
    set.syncToggle.setBounds (rateBounds.getRight() - juce::jmin (rateBounds.getWidth(), 30), rateBounds.getY(),
                              juce::jmin (rateBounds.getWidth(), 30), juce::jmin (rateBounds.getHeight(), 15));
    if (! view.layerGlobal)
        set.syncToggle.toFront (false);

    // Scope switches under the trio.
    const auto t2 = juce::jmin ((2 * tw) / 3, tw);
    show (driveScopeControl, true);
    show (modScopeControl, ! view.m2View);
    show (m2ScopeControl, view.m2View);
    if (tb + 19 > availH)
    {
        driveScopeControl.setBounds ({});
        modScopeControl.setBounds ({});
        m2ScopeControl.setBounds ({});
    }
    else
    {
        driveScopeControl.setBounds (tx, tb + 10, tw - t2, 15);
        (view.m2View ? m2ScopeControl : modScopeControl).setBounds (tx + tw - t2, tb + 10, t2, 15);
        (view.m2View ? modScopeControl : m2ScopeControl).setBounds ({});
    }

    // The PHASE / SOURCE / TARGET cluster and the M2 switch.
    const auto clusterFits = tb + 97 <= availH;
    if (! clusterFits || tw < 73)
    {
        set.m2Toggle.setBounds ({});
        globalM2Toggle.setBounds ({});
    }
    if (clusterFits)
    {
        auto c = tw;
        if (tw >= 73)
        {
            set.m2Toggle.setBounds (tx + tw - 60, tb + 60, 60, 20);
            c = tw - 64;
        }
        const auto a = c / 3;
        const auto b = juce::jmin (c / 3, c - a);
        const auto phaseW = juce::jmax (a - 4, 0);
        const auto sourceW = b - 4;
        const auto targetW = juce::jmax (c - a - b - 4, 0);

        const auto placeSelector = [tb] (juce::Label& caption, juce::ComboBox& combo, int x, int w)
        {
            if (w > 0)
            {
                caption.setBounds (x, tb + 55, w, 10);
                combo.setBounds (x, tb + 67, w, 18);
            }
            else
            {
                caption.setBounds ({});
                combo.setBounds ({});
            }
        };
        placeSelector (set.sourceCaption, set.sourceCombo, tx + a + 2, sourceW);
        placeSelector (set.targetCaption, set.targetCombo, tx + a + b + 2, targetW);

        const auto py = tb + 37;
        if (phaseW > 0)
        {
            set.phaseTitle.setBounds (tx + 2, py, phaseW, 10);
            set.phaseSlider.setBounds (tx + 2 + (phaseW - 38) / 2, py + 14, 38, 38);
            set.phaseReadout.setBounds (tx + 2, py + 56, phaseW, 10);
        }
        else
        {
            set.phaseTitle.setBounds ({});
            set.phaseSlider.setBounds ({});
            set.phaseReadout.setBounds ({});
        }
    }
    else
    {
        for (auto* c : std::initializer_list<juce::Component*> { &set.sourceCaption, &set.sourceCombo,
                                                                 &set.targetCaption, &set.targetCombo, &set.phaseTitle,
                                                                 &set.phaseSlider, &set.phaseReadout })
            c->setBounds ({});
    }

    // Drive scope: the global Drive knob stands where the stage's was.
    show (globalDriveTitle, view.driveGlobal);
    show (globalDriveSlider, view.driveGlobal);
    show (globalDriveReadout, view.driveGlobal);
    if (view.driveGlobal)
    {
        globalDriveTitle.setBounds (set.driveTitle.getBounds());
        globalDriveSlider.setBounds (set.driveSlider.getBounds());
        globalDriveReadout.setBounds (set.driveReadout.getBounds());
    }
}

void StageInspectorComponent::layoutOutputColumn()
{
    // Output above Filter Mix at the right edge.
    const auto availH = juce::jmax (getHeight() - 12, 0);
    const auto W = getWidth();
    const auto colH = juce::jmin (availH, 230);
    const auto y0 = (availH - colH) / 2 + 6;
    const auto x = W - 94;
    const auto firstH = juce::jmin (availH, 110);
    layoutRow ({ x, y0, kKnobWidth, firstH }, { knobSlot (outputTitle, outputSlider, outputReadout) }, false);
    const auto g = juce::jmin (colH - firstH, kRowGap);
    layoutRow ({ x, y0 + firstH + g, kKnobWidth, juce::jmin (colH - firstH - g, 110) },
               { knobSlot (mixTitle, mixSlider, mixReadout) }, false);
}

void StageInspectorComponent::applyModScopeControlBinding (StageControlSet& set, const MotionView& view)
{
    // Visibility of the stage knobs is decided with the rest of the set in the
    // pass (so that nothing is shown and hidden again within one pass); here
    // the global twins take their place.
    const auto layerGlobal = view.layerGlobal;
    show (globalRateTitle, layerGlobal);
    show (globalDepthTitle, layerGlobal);
    show (globalDepthSlider, layerGlobal);
    show (globalDepthReadout, layerGlobal);

    if (layerGlobal)
    {
        globalRateTitle.setBounds (set.rateTitle.getBounds());
        globalRateSlider.setBounds (set.rateSlider.getBounds());
        globalRateReadout.setBounds (set.rateReadout.getBounds());
        globalDepthTitle.setBounds (set.depthTitle.getBounds());
        globalDepthSlider.setBounds (set.depthSlider.getBounds());
        globalDepthReadout.setBounds (set.depthReadout.getBounds());
    }
}

void StageInspectorComponent::applyMotionClusterBinding (int s, const MotionView& view)
{
    auto& set = controlSets[(size_t) s];
    const auto& texts = Texts::get();
    const auto n = s + 1;
    const auto id = [n] (const char* suffix) { return ID::stageParam (n, suffix); };
    const auto m2 = view.m2View;
    const auto layerGlobal = view.layerGlobal;

    // M2 switches: the global one stands in for the stage's when Motion 2 is global.
    show (globalM2Toggle, view.m2Global);
    if (view.m2Global)
        globalM2Toggle.setBounds (set.m2Toggle.getBounds());

    // Source.
    show (globalSourceCaption, layerGlobal);
    show (globalSourceCombo, layerGlobal);
    if (layerGlobal)
    {
        globalSourceCaption.setBounds (set.sourceCaption.getBounds());
        globalSourceCombo.setBounds (set.sourceCombo.getBounds());
    }
    if (set.sourceBoundToM2 != m2)
    {
        attachComboBox (set.sourceCombo, set.sourceAttachment, id (m2 ? "_m2Source" : "_motionSource"));
        set.sourceBoundToM2 = m2;
    }
    if (globalSourceBoundToM2 != m2)
    {
        attachComboBox (globalSourceCombo, globalSourceAttachment, m2 ? ID::globalM2Source : ID::globalMotionSource);
        globalSourceBoundToM2 = m2;
    }

    // Target: five items for Motion 1, seven for Motion 2.
    if (set.targetBoundToM2 != m2)
    {
        set.targetAttachment.reset();
        set.targetCombo.clear (juce::dontSendNotification);
        fillFrom (set.targetCombo, m2 ? motionTargetItemNamesM2() : motionTargetItemNames());
        attachComboBox (set.targetCombo, set.targetAttachment, id (m2 ? "_m2Target" : "_motionTarget"));
        set.targetBoundToM2 = m2;
    }
    set.targetCaption.setText (set.targetBoundToM2 ? texts.m2Target : texts.target, juce::dontSendNotification);

    // Phase: no use for the random sources, whose timing ignores the phase.
    if (set.phaseBoundToM2 != m2)
    {
        attachSlider (set.phaseSlider, set.phaseAttachment,
                      ID::stagePrefixed (m2 ? "stageM2PhaseOffsetDegrees" : "stageM1PhaseOffsetDegrees", n));
        set.phaseBoundToM2 = m2;
    }
    const auto phaseUsable = view.source != 5 && view.source != 6;
    set.phaseSlider.setEnabled (phaseUsable);
    set.phaseSlider.setInterceptsMouseClicks (phaseUsable, phaseUsable);
    set.phaseSlider.setAlpha (phaseUsable ? 1.0f : 0.5f);
    set.phaseTitle.setAlpha (phaseUsable ? 1.0f : 0.5f);
    set.phaseSlider.setTooltip (phaseUsable ? texts.phaseTip : texts.phaseUnusedTip);

    // Target state: a target the stage's filter type ignores is dimmed, and so is
    // the depth group that would move it.
    const auto target = view.target;
    auto targetDimmed = false;
    auto dimsDepth = false;
    auto targetSuspended = false;
    switch (target)
    {
        case 2:
        case 3: targetDimmed = dimsDepth = getStageType (s) != OrvaneBand::formant; break;
        case 4:
        {
            const auto t = getStageType (s);
            targetDimmed = dimsDepth = ! (t == OrvaneBand::lowShelf || t == OrvaneBand::highShelf
                                          || t == OrvaneBand::peak);
            break;
        }
        case 5: targetDimmed = targetSuspended = view.m1SyncOn; break;
        default: break;
    }
    set.targetCombo.setTooltip (targetSuspended ? texts.targetSuspendedTip : texts.targetTip);
    set.targetCombo.setAlpha (targetDimmed ? 0.5f : 1.0f);
    set.targetCombo.setInterceptsMouseClicks (true, true);

    // Rate.
    if (set.rateBoundToM2 != m2)
    {
        attachSlider (set.rateSlider, set.rateAttachment, id (m2 ? "_m2RateHz" : "_modRateHz"));
        set.rateBoundToM2 = m2;
    }
    if (globalRateBoundToM2 != m2)
    {
        attachSlider (globalRateSlider, globalRateAttachment, m2 ? ID::globalM2RateHz : ID::globalModRateHz);
        globalRateBoundToM2 = m2;
    }
    set.rateTitle.setText (set.rateBoundToM2 ? texts.m2Rate : texts.modRate, juce::dontSendNotification);
    globalRateTitle.setText (globalRateBoundToM2 ? texts.m2Rate : texts.modRate, juce::dontSendNotification);

    // Tempo sync and division of the shown layer, stage and global.
    if (set.syncBoundToM2 != m2)
    {
        attachButton (set.syncToggle, set.syncAttachment, id (m2 ? "_m2TempoSync" : "_m1TempoSync"));
        set.syncBoundToM2 = m2;
    }
    if (set.divisionBoundToM2 != m2)
    {
        set.divisionControl.setParameter (apvts.getParameter (id (m2 ? "_m2SyncDivision" : "_m1SyncDivision")));
        set.divisionBoundToM2 = m2;
    }
    set.divisionControl.refreshFromParameter();

    if (globalSyncBoundToM2 != m2)
    {
        attachButton (globalSyncToggle, globalSyncAttachment, m2 ? ID::globalM2TempoSync : ID::globalModTempoSync);
        globalSyncBoundToM2 = m2;
    }
    if (globalDivisionBoundToM2 != m2)
    {
        globalDivisionControl.setParameter (
            apvts.getParameter (m2 ? ID::globalM2SyncDivision : ID::globalModSyncDivision));
        globalDivisionBoundToM2 = m2;
    }
    globalDivisionControl.refreshFromParameter();

    // With sync on, the division box stands where the rate knob was.
    show (globalSyncToggle, layerGlobal);
    show (globalDivisionControl, layerGlobal && view.globalSync);
    show (globalRateSlider, layerGlobal && ! view.globalSync);
    show (globalRateReadout, layerGlobal && ! view.globalSync);
    if (layerGlobal)
    {
        globalSyncToggle.setBounds (set.syncToggle.getBounds());
        globalDivisionControl.setBounds (set.divisionControl.getBounds());
        globalSyncToggle.toFront (false);
    }

    // Depth: frequency swing or signed amount of the shown layer.
    const auto amountTarget = target != 0;
    const auto kind = (ModDepthBindingKind) ((m2 ? 2 : 0) + (amountTarget ? 1 : 0));
    if (set.depthKind != kind)
    {
        rebindDepth (false, set, n, kind);
        set.depthKind = kind;
    }
    if (globalDepthKind != kind)
    {
        rebindDepth (true, set, n, kind);
        globalDepthKind = kind;
    }
    const auto stageDepthM2 = set.depthKind >= m2FrequencyDepth;
    const auto globalDepthM2 = globalDepthKind >= m2FrequencyDepth;
    set.depthTitle.setText (stageDepthM2 ? texts.m2Depth : texts.modDepth, juce::dontSendNotification);
    globalDepthTitle.setText (globalDepthM2 ? texts.m2Depth : texts.modDepth, juce::dontSendNotification);

    const auto depthAlpha = isAmountKind (kind) && dimsDepth ? 0.5f : 1.0f;
    for (auto* c :
         std::initializer_list<juce::Component*> { &set.depthSlider, &set.depthTitle, &set.depthReadout,
                                                   &globalDepthSlider, &globalDepthTitle, &globalDepthReadout })
        c->setAlpha (depthAlpha);

    set.depthSlider.setTooltip (isAmountKind (set.depthKind) ? texts.stageAmountTip : texts.stageFrequencyTip);
    globalDepthSlider.setTooltip (isAmountKind (globalDepthKind) ? texts.globalAmountTip : texts.globalFrequencyTip);
}

void StageInspectorComponent::rebindDepth (bool global, StageControlSet& set, int stageNumber, ModDepthBindingKind kind)
{
    auto& knob = global ? globalDepthSlider : set.depthSlider;
    auto& readout = global ? globalDepthReadout : set.depthReadout;
    auto& attachment = global ? globalDepthAttachment : set.depthAttachment;
    auto& magnifier = global ? globalDepthMagnifier : set.depthMagnifier;
    const auto formatter = isAmountKind (kind) ? formatSignedPercent : formatHzOrKHz;

    attachSlider (knob, attachment, depthIdFor (global, stageNumber, kind));
    wireReadout (knob, readout, formatter);
    magnifier = wireMagnifier (knob, formatter);
}

//==============================================================================
void StageInspectorComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x66));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f, 1.0f);

    const auto plate = plateAround (headerBounds);
    if (! plate.isEmpty())
    {
        g.setColour (OrvanePalette::raisedSurface.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (plate.toFloat(), 3.6f);
    }
}
