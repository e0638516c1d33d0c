#include "engine/PluginProcessor.h"

#include "params/OrvaneParamIDs.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/PluginStateBlock.h"
#include "presets/UserPresetStore.h"
#include "ui/shell/PluginEditor.h"

namespace
{
const char* const kStageSuffixes[] = {
    "_enabled", "_octaveOffset", "_resonance", "_drive", "_modRateHz", "_modDepthHz", "_filterMode",
    "_gainDb", "_combFeedback", "_combDamping", "_formantVowel", "_formantAmount", "_stereoSkewOctaves",
    "_motionSource", "_motionTarget", "_motionAmount", "_m2Enabled", "_m2Source", "_m2RateHz", "_m2Target",
    "_m2FrequencyDepthHz", "_m2MotionAmount", "_mixPercent", "_m1TempoSync", "_m1SyncDivision",
    "_m2TempoSync", "_m2SyncDivision"
};

const char* const kStagePrefixes[] = {
    "stageSidechainEnabled", "stageSidechainTarget", "stageSidechainDepthPercent",
    "stageM1PhaseOffsetDegrees", "stageM2PhaseOffsetDegrees"
};

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesProperties TheOrvaneAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

TheOrvaneAudioProcessor::TheOrvaneAudioProcessor (ScratchInstanceTag)
    : juce::AudioProcessor (makeBusesProperties()),
      apvts (*this, &undoManager, "PARAMETERS", createParameterLayout()),
      presetManager (*this)
{
    tooltipsEnabled = true;

    presetManager.xmlResolver = [] (OrvanePresets::PresetOrigin origin, const juce::String& key) -> std::optional<juce::String>
    {
        if (origin == OrvanePresets::user)
            return UserPresetStore::readPresetXml (UserPresetStore::getUserPresetDirectory().getChildFile (key));
        if (origin == OrvanePresets::factory)
            return FactoryPresetRegistry::getXmlForKey (key);
        return std::nullopt;
    };

    using namespace OrvaneParamIDs;
    const juce::String* globalIds[kNumGlobalParamPointers] = {
        &focusHz, &spread, &globalMotionIntensityPercent,
        &driveScope, &modScope, &globalDrive, &globalModRateHz, &globalModDepthHz, &globalMotionSource,
        &globalMotionAmount, &m2Scope, &globalM2Enabled, &globalM2Source, &globalM2RateHz,
        &globalM2FrequencyDepthHz, &globalM2MotionAmount,
        &globalModTempoSync, &globalModSyncDivision, &globalM2TempoSync, &globalM2SyncDivision,
        &sidechainEnabled, &sidechainInputSource, &sidechainLevelDb, &sidechainThresholdDb,
        &sidechainAttackMs, &sidechainReleaseMs,
        &pluginBypass, &mixPercent, &outputTrimDb,
        &pluginBypass,
        &driftEnabled, &driftAmount, &driftRateHz, &driftFlutter, &driftStereo, &driftMode, &driftMix
    };
    for (int i = 0; i < kNumGlobalParamPointers; ++i)
        globalParamPointers[(size_t) i] = apvts.getRawParameterValue (*globalIds[i]);
    bypassParameterObject = apvts.getParameter (pluginBypass);

    for (int s = 0; s < OrvaneChain::kNumStages; ++s)
    {
        auto& row = stageParamPointers[(size_t) s];
        size_t entry = 0;
        for (auto* suffix : kStageSuffixes)
            row[entry++] = apvts.getRawParameterValue (stageParam (s + 1, suffix));
        for (auto* prefix : kStagePrefixes)
            row[entry++] = apvts.getRawParameterValue (stagePrefixed (prefix, s + 1));
    }

    for (auto* parameter : getParameters())
        parameter->addListener (this);
}

TheOrvaneAudioProcessor::TheOrvaneAudioProcessor()
    : TheOrvaneAudioProcessor (ScratchInstanceTag {})
{
    if (auto document = FactoryPresetRegistry::getXmlForKey ("Init"))
        presetManager.loadPreset (*document, OrvanePresets::factory, "Init", {});

    slotASnapshot = OrvanePresets::captureEligibleSnapshot (*this, apvts);
    slotBSnapshot = slotASnapshot;
    slotAActive = true;

    auto& a = presetManager.slotAIdentity;
    auto& b = presetManager.slotBIdentity;
    b.origin = a.origin;
    b.key = a.key;
    b.displayName = a.displayName;
    b.referenceSnapshot = a.referenceSnapshot;
}

TheOrvaneAudioProcessor::~TheOrvaneAudioProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (this);
}

const juce::String TheOrvaneAudioProcessor::getName() const { return "The Orvane"; }

void TheOrvaneAudioProcessor::prepareToPlay (double, int) {}

void TheOrvaneAudioProcessor::releaseResources() {}

void TheOrvaneAudioProcessor::reset() {}

void TheOrvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, false);
}

void TheOrvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, true);
}

void TheOrvaneAudioProcessor::processBlockInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&, bool)
{
    // Until the filter road exists the plug-in passes its input through untouched.
}

double TheOrvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TheOrvaneAudioProcessor::acceptsMidi() const { return false; }
bool TheOrvaneAudioProcessor::producesMidi() const { return false; }
bool TheOrvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* TheOrvaneAudioProcessor::getBypassParameter() const
{
    return bypassParameterObject;
}

juce::AudioProcessorEditor* TheOrvaneAudioProcessor::createEditor()
{
    return new TheOrvaneAudioProcessorEditor (*this);
}

bool TheOrvaneAudioProcessor::hasEditor() const { return true; }
int TheOrvaneAudioProcessor::getNumPrograms() { return 1; }
int TheOrvaneAudioProcessor::getCurrentProgram() { return 0; }
void TheOrvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String TheOrvaneAudioProcessor::getProgramName (int) { return {}; }
void TheOrvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void TheOrvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginStateBlock::write (*this, destData);
}

void TheOrvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginStateBlock::read (*this, data, sizeInBytes);
}

bool TheOrvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto mainOut = layouts.outputBuses.isEmpty() ? disabled : layouts.outputBuses.getReference (0);
    const auto mainIn = layouts.inputBuses.isEmpty() ? disabled : layouts.inputBuses.getReference (0);

    if (! isMonoOrStereo (mainOut) || mainIn != mainOut)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! (sidechain.isDisabled() || isMonoOrStereo (sidechain)))
            return false;
    }
    return true;
}

void TheOrvaneAudioProcessor::parameterValueChanged (int, float) {}

void TheOrvaneAudioProcessor::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Nested gestures (e.g. a drag inside a grouped edit) join the transaction
    // opened by the outermost one, so a single undo step reverts them all.
    if (gestureIsStarting)
    {
        if (gestureDepth == 0)
            undoManager.beginNewTransaction (juce::String());
        ++gestureDepth;
    }
    else
    {
        gestureDepth = juce::jmax (gestureDepth, 1) - 1;
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TheOrvaneAudioProcessor();
}
