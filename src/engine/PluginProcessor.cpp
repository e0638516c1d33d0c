#include "engine/PluginProcessor.h"

#include "engine/output/OutputStage.h"
#include "params/ParameterSanitiser.h"
#include "params/OrvaneParamIDs.h"
#include "params/OrvaneParameterLayout.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/PluginStateBlock.h"
#include "presets/UserPresetStore.h"
#include "ui/shell/DisplayLossGuard.h"
#include "ui/shell/PluginEditor.h"

namespace
{
// Output smoother ramps; double constants (960 samples at 48 kHz).
constexpr double kOutputRampSeconds = 0.02;
constexpr double kBypassRampSeconds = 0.01;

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

TheOrvaneAudioProcessor::TheOrvaneAudioProcessor (ScratchInstanceTag tag)
    : TheOrvaneAudioProcessor (tag, true)
{
}

TheOrvaneAudioProcessor::TheOrvaneAudioProcessor (ScratchInstanceTag, bool publishWhenBuilt)
    : juce::AudioProcessor (makeBusesProperties())
    , apvts (*this, &undoManager, kParameterStateType, createParameterLayout())
    , parameterHandles (apvts)
    , presetManager (*this)
    , stateExchange ([this] { PluginStateBlock::takeUpHostRestores (*this); })
{
    tooltipsEnabled = true;

    presetManager.xmlResolver = [] (OrvanePresets::PresetOrigin origin,
                                    const juce::String& key) -> std::optional<juce::String>
    {
        if (origin == OrvanePresets::user)
            if (auto file = UserPresetStore::fileForKey (key))
                return UserPresetStore::readPresetXml (*file);
        if (origin == OrvanePresets::factory)
            return FactoryPresetRegistry::getXmlForKey (key);
        return std::nullopt;
    };

    // Both pointer tables come from the parameter table: each slot reads the parameter it
    // names, as the handles (which looked each one up already) hold it.
    for (int i = 0; i < kNumGlobalParamPointers; ++i)
        globalParamPointers[(size_t) i] = parameterHandles.global ((GlobalParam) i).raw;
    bypassParameterObject = parameterHandles.global (gPluginBypass).parameter;

    static_assert (OrvaneChain::kNumStages == OrvaneParameterHandles::kNumStages);
    for (int s = 0; s < OrvaneChain::kNumStages; ++s)
        for (int e = 0; e < kNumStageParamPointers; ++e)
            stageParamPointers[(size_t) s][(size_t) e] = parameterHandles.stage (s, (StageParam) e).raw;

    // What the value tree last took of each parameter, as its own adapters keep it;
    // the tree state wrote every value into the tree when it was built.
    const auto& parameters = getParameters();
    treeSync = std::make_unique<TreeSync[]> ((size_t) parameters.size());
    rangedParameters.reserve ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        rangedParameters.push_back (ranged);
        if (ranged != nullptr)
            treeSync[(size_t) i].lastValue = ranged->convertFrom0to1 (ranged->getValue());
    }

    // The raw values by index, from the handles' table (which has every parameter).
    rawValues.assign ((size_t) parameters.size(), nullptr);
    const auto takeRaw = [this] (const OrvaneParameterHandle& handle)
    {
        if (handle.parameter != nullptr && handle.parameter->getParameterIndex() >= 0
            && (size_t) handle.parameter->getParameterIndex() < rawValues.size())
            rawValues[(size_t) handle.parameter->getParameterIndex()] = handle.raw;
    };
    for (int i = 0; i < kNumGlobalParamPointers; ++i)
        takeRaw (parameterHandles.global ((GlobalParam) i));
    for (int st = 0; st < OrvaneChain::kNumStages; ++st)
        for (int e = 0; e < kNumStageParamPointers; ++e)
            takeRaw (parameterHandles.stage (st, (StageParam) e));

    for (auto* parameter : getParameters())
        parameter->addListener (this);

    statePublishingDeferred = ! publishWhenBuilt;
    if (publishWhenBuilt)
        PluginStateBlock::publish (*this);
}

TheOrvaneAudioProcessor::TheOrvaneAudioProcessor()
    : TheOrvaneAudioProcessor (ScratchInstanceTag {}, false)
{
    // The load leaves slot A holding what it captured of the values it set.
    if (! presetManager.startOnInitPreset())
        slotASnapshot = OrvanePresets::captureEligibleSnapshot (*this, apvts);
    slotBSnapshot = slotASnapshot;
    slotAActive = true;

    auto& a = presetManager.slotAIdentity;
    auto& b = presetManager.slotBIdentity;
    b.origin = a.origin;
    b.setKeyAndDisplayName (a.key, a.displayName);
    b.referenceSnapshot = a.referenceSnapshot;

    statePublishingDeferred = false;
    PluginStateBlock::publish (*this);
}

TheOrvaneAudioProcessor::~TheOrvaneAudioProcessor()
{
    // A host may destroy the plug-in on a thread of its own while the message
    // thread is about to take up a restore: first wait for a take-up under way
    // and let none start.
    stateExchange.close();

    for (auto* parameter : getParameters())
        parameter->removeListener (this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TheOrvaneAudioProcessor::createParameterLayout()
{
    return createOrvaneParameterLayout();
}

const juce::String TheOrvaneAudioProcessor::getName() const { return "The Orvane"; }

void TheOrvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getTotalNumOutputChannels();
    const int maxBlock = std::max (0, maximumExpectedSamplesPerBlock);

    chain.prepare (sampleRate, maxBlock, channels);
    safetyCeiling.prepare();

    {
        const std::lock_guard<std::mutex> guard (analyzerLock);
        preparedRate = sampleRate;
        preparedBlock = maxBlock;
        if (analyzer != nullptr)
            analyzer->prepare (sampleRate, maxBlock);
    }

    dryBuffer.setSize (channels, maxBlock);
    driftDryBuffer.setSize (channels, maxBlock);

    driftEngine.prepare (sampleRate, channels, readDriftParameters());

    using namespace ParameterSanitiser;
    filterMixSmoother.reset (sampleRate, kOutputRampSeconds);
    filterMixSmoother.setCurrentAndTargetValue (
        finiteOr (readGlobal (gMixPercent), OrvaneParameters::fallbackOf<gMixPercent>()) * 0.01f);
    outputTrimSmoother.reset (sampleRate, kOutputRampSeconds);
    outputTrimSmoother.setCurrentAndTargetValue (OutputStage::trimGainFromDb (
        globalParamPointers[gOutputTrimDb] != nullptr ? readGlobal (gOutputTrimDb) : 0.0f));
    bypassRequested = flag (readGlobal (gPluginBypass));
    bypassSmoother.reset (sampleRate, kBypassRampSeconds);
    bypassSmoother.setCurrentAndTargetValue (bypassRequested ? 1.0f : 0.0f);
    driftMixSmoother.reset (sampleRate, kOutputRampSeconds);
    driftMixSmoother.setCurrentAndTargetValue (
        finiteOr (readGlobal (gDriftMix), OrvaneParameters::fallbackOf<gDriftMix>()) * 0.01f);

    outputPeakLevels[0].store (0.0f);
    outputPeakLevels[1].store (0.0f);
    safetyCeilingLatch.store (false);
}

void TheOrvaneAudioProcessor::releaseResources() {}

void TheOrvaneAudioProcessor::reset()
{
    chain.reset();
    safetyCeiling.reset();
    driftEngine.reset();
}

void TheOrvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, false);
}

void TheOrvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal (buffer, midi, true);
}

const OrvaneParameterHandles& TheOrvaneAudioProcessor::handlesOf (juce::AudioProcessorValueTreeState& state)
{
    return dynamic_cast<TheOrvaneAudioProcessor&> (state.processor).parameterHandles;
}

float TheOrvaneAudioProcessor::readGlobal (GlobalParam index) const noexcept
{
    if (auto* pointer = globalParamPointers[(size_t) index])
        return pointer->load (std::memory_order_relaxed);
    return std::numeric_limits<float>::quiet_NaN();
}

void TheOrvaneAudioProcessor::processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                    bool forceBypass)
{
    // Every buffer of the road holds one prepared block; longer host blocks run
    // the whole road on consecutive chunks.
    const int chunk = std::max (1, std::min (dryBuffer.getNumSamples(), driftDryBuffer.getNumSamples()));
    const int numSamples = buffer.getNumSamples();

    if (numSamples > chunk)
    {
        for (int start = 0; start < numSamples; start += chunk)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           std::min (chunk, numSamples - start));
            processBlockInternal (part, midi, forceBypass);
        }
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const int bufferChannels = buffer.getNumChannels();
    const int mainChannels = std::min (bufferChannels, getChannelCountOfBus (true, 0));
    juce::AudioBuffer<float> mainView (buffer.getArrayOfWritePointers(), mainChannels, numSamples);

    const int sidechainBusChannels = getBusCount (true) >= 2 ? getChannelCountOfBus (true, 1) : 0;
    const int sidechainChannels = std::min (std::max (0, bufferChannels - mainChannels), sidechainBusChannels);
    juce::AudioBuffer<float> sidechainView (buffer.getArrayOfWritePointers() + mainChannels, sidechainChannels,
                                            numSamples);

    if (auto* head = getPlayHead())
    {
        if (auto position = head->getPosition())
        {
            if (auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                hostBpm = *bpm;
            if (auto signature = position->getTimeSignature();
                signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
            {
                hostTimeSigNumerator = signature->numerator;
                hostTimeSigDenominator = signature->denominator;
            }
        }
    }

    for (int channel = getChannelCountOfBus (true, 0); channel < getChannelCountOfBus (false, 0); ++channel)
        if (channel < mainView.getNumChannels())
            mainView.clear (channel, 0, numSamples);

    const int dryChannels = std::min (mainView.getNumChannels(), dryBuffer.getNumChannels());
    const int drySamples = std::min (dryBuffer.getNumSamples(), numSamples);
    for (int channel = 0; channel < dryChannels; ++channel)
        dryBuffer.copyFrom (channel, 0, mainView, channel, 0, drySamples);

    readBlockSnapshot();
    blockModScopeGlobal.store (chain.snapshot.modScope, std::memory_order_relaxed);
    runStageFirstPass();
    chain.updateGlobalMotionRates();
    chain.runSidechainDetector (sidechainView, mainView, numSamples);
    chain.fillMotionIntensity (numSamples);
    chain.processStages (mainView.getArrayOfWritePointers(), mainView.getNumChannels(), numSamples);
    chain.advanceGlobalMotion (numSamples);
    processOutputStage (mainView, numSamples, forceBypass);
}

void TheOrvaneAudioProcessor::readBlockSnapshot() noexcept
{
    auto& s = chain.snapshot;

    // Each value by the engine rule of its parameter in the table.
    s.focusHz = readNumber<gFocusHz>();
    s.spread = readNumber<gSpread>();
    s.bpm = std::isfinite (hostBpm) && hostBpm > 0.0 ? hostBpm : 120.0;
    s.timeSigNumerator = hostTimeSigNumerator > 0 ? hostTimeSigNumerator : 4;
    s.timeSigDenominator = hostTimeSigDenominator > 0 ? hostTimeSigDenominator : 4;
    s.globalDrive = readNumber<gGlobalDrive>();
    s.driveScope = readToggle<gDriveScope>();
    s.globalModRateHz = readNumber<gGlobalModRateHz>();
    s.globalModDepthHz = readNumber<gGlobalModDepthHz>();
    s.modScope = readToggle<gModScope>();
    s.globalMotionSource = readIndex<gGlobalMotionSource>();
    s.globalMotionAmount = readNumber<gGlobalMotionAmount>();
    s.m2Scope = readToggle<gM2Scope>();
    s.globalM2Enabled = readToggle<gGlobalM2Enabled>();
    s.globalM2Source = readIndex<gGlobalM2Source>();
    s.globalM2RateHz = readNumber<gGlobalM2RateHz>();
    s.globalM2FrequencyDepthHz = readNumber<gGlobalM2FrequencyDepthHz>();
    s.globalM2MotionAmount = readNumber<gGlobalM2MotionAmount>();
    s.globalModTempoSync = readToggle<gGlobalModTempoSync>();
    s.globalModSyncDivision = readIndex<gGlobalModSyncDivision>();
    s.globalM2TempoSync = readToggle<gGlobalM2TempoSync>();
    s.globalM2SyncDivision = readIndex<gGlobalM2SyncDivision>();
    s.sidechainEnabled = readToggle<gSidechainEnabled>();
    s.sidechainInputSource = readIndex<gSidechainInputSource>();
    s.sidechainLevelDb = readNumber<gSidechainLevelDb>();
    s.sidechainThresholdDb = readNumber<gSidechainThresholdDb>();
    s.sidechainAttackMs = readNumber<gSidechainAttackMs>();
    s.sidechainReleaseMs = readNumber<gSidechainReleaseMs>();
    s.motionIntensityPercent = readNumber<gMotionIntensityPercent>();

    chain.aimMotionIntensity (s.motionIntensityPercent * 0.01f);
}

void TheOrvaneAudioProcessor::runStageFirstPass() noexcept
{
    // A stage that is off reads only the few values its pass takes while off: most
    // instances of a session leave most stages off.
    std::array<StageRawValues, OrvaneChain::kNumStages> raw;
    for (size_t s = 0; s < raw.size(); ++s)
    {
        const auto read = [&] (size_t e)
        {
            auto* pointer = stageParamPointers[s][e];
            raw[s][e] = pointer != nullptr ? pointer->load (std::memory_order_relaxed)
                                           : std::numeric_limits<float>::quiet_NaN();
        };
        read (sEnabled);
        if (chain.bands[s].takesWholePass (raw[s][sEnabled]))
            for (size_t e = 0; e < (size_t) kNumStageParamPointers; ++e)
                read (e);
        else
            for (const auto e : OrvaneBand::kSlotsWhileOff)
                read ((size_t) e);
    }

    chain.runFirstPass (raw);
}

DriftEngine::ParameterValues TheOrvaneAudioProcessor::readDriftParameters() const noexcept
{
    return DriftEngine::ParameterValues::fromRaw (readGlobal (gDriftEnabled), readGlobal (gDriftAmount),
                                                  readGlobal (gDriftRateHz), readGlobal (gDriftFlutter),
                                                  readGlobal (gDriftStereo), readGlobal (gDriftMode));
}

void TheOrvaneAudioProcessor::processOutputStage (juce::AudioBuffer<float>& mainView, int numSamples,
                                                  bool forceBypass) noexcept
{
    auto* const* channels = mainView.getArrayOfWritePointers();
    const int numChannels = mainView.getNumChannels();

    OutputStage::applyFilterMix (channels, numChannels, numSamples, dryBuffer, filterMixSmoother,
                                 readGlobal (gMixPercent));

    driftEngine.processBlockStep (channels, numChannels, numSamples, readDriftParameters(), readGlobal (gDriftMix),
                                  driftDryBuffer, driftMixSmoother);

    OutputStage::applyOutputTrim (channels, numChannels, numSamples, outputTrimSmoother, readGlobal (gOutputTrimDb));

    safetyCeiling.process (channels, numChannels, numSamples);

    // With metering off the ceiling's activity keeps accumulating for the next metered block.
    const bool metering = metersActive.load (std::memory_order_relaxed);
    const bool ceilingActed = metering && safetyCeiling.takeActivity();

    const bool request = OutputStage::isBypassRequested (readGlobal (gPluginBypass), forceBypass);
    OutputStage::applyBypass (channels, numChannels, numSamples, dryBuffer, bypassSmoother, bypassRequested, request);

    if (metering)
    {
        OutputStage::publishPeaks (mainView.getArrayOfReadPointers(), numChannels, numSamples, outputPeakLevels);
        OutputStage::updateCeilingLatch (ceilingActed, OutputStage::isFullyBypassed (bypassSmoother),
                                         safetyCeilingLatch);
    }

    if (analysisActive.load (std::memory_order_relaxed))
        if (auto* made = madeAnalyzer.load (std::memory_order_acquire))
            made->pushBlock (mainView, false);
}

void TheOrvaneAudioProcessor::editorOpened (double nowSeconds, double resetAfterSeconds)
{
    auto& madeOrFound = getAnalyzer();
    if (lastEditorCloseTime >= 0.0 && nowSeconds - lastEditorCloseTime >= resetAfterSeconds)
        madeOrFound.requestReset();

    editorOpen = true;
    analysisActive = true;
    chain.stageLiveStatesWanted = true;
    metersActive = true;
    outputPeakLevels[0].store (0.0f);
    outputPeakLevels[1].store (0.0f);
    safetyCeilingLatch.store (false);
}

void TheOrvaneAudioProcessor::editorClosed (double nowSeconds)
{
    editorOpen = false;
    analysisActive = false;
    lastEditorCloseTime = nowSeconds;
    chain.stageLiveStatesWanted = false;
    metersActive = false;
}

KavrinAnalyzer& TheOrvaneAudioProcessor::getAnalyzer()
{
    const std::lock_guard<std::mutex> guard (analyzerLock);
    if (analyzer == nullptr)
    {
        // Prepared before the audio thread can see it; a later prepare runs while no audio does.
        auto made = std::make_unique<KavrinAnalyzer>();
        if (preparedRate > 0.0)
            made->prepare (preparedRate, preparedBlock);
        analyzer = std::move (made);
        madeAnalyzer.store (analyzer.get(), std::memory_order_release);
    }
    return *analyzer;
}

double TheOrvaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TheOrvaneAudioProcessor::acceptsMidi() const { return false; }
bool TheOrvaneAudioProcessor::producesMidi() const { return false; }
bool TheOrvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* TheOrvaneAudioProcessor::getBypassParameter() const { return bypassParameterObject; }

juce::AudioProcessorEditor* TheOrvaneAudioProcessor::createEditor()
{
    // Once a connection to the display has broken, no window can show in this process:
    // the editor is refused rather than opened on a connection that answers nothing.
    if (DisplayLossGuard::displayLost())
        return nullptr;
    auto* editor = new TheOrvaneAudioProcessorEditor (*this);
    DisplayLossGuard::guardFrameworkDisplay();
    return editor;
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

void TheOrvaneAudioProcessor::parameterValueChanged (int parameterIndex, float)
{
    // Any thread, the audio thread among them: atomics only. A value counts as
    // changed when its plain value moved, as the value tree's own adapter sees it.
    if (parameterIndex < 0 || (size_t) parameterIndex >= rangedParameters.size())
        return;
    auto* parameter = rangedParameters[(size_t) parameterIndex];
    if (parameter == nullptr)
        return;
    auto& sync = treeSync[(size_t) parameterIndex];
    const auto plain = parameter->convertFrom0to1 (parameter->getValue());
    if (sync.lastValue.exchange (plain) != plain)
    {
        sync.pending = true;
        treeSyncPending = true;
    }
}

void TheOrvaneAudioProcessor::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Nested gestures (e.g. a drag inside a grouped edit) join the transaction
    // opened by the outermost one, so a single undo step reverts them all.
    // The value tree takes parameter values only when they are flushed into it, so
    // they are flushed at both edges of a gesture: what changed before a gesture
    // stays in the step before it, and a gesture's own values are in its step
    // before the next gesture can open another.
    if (gestureIsStarting)
    {
        if (gestureDepth == 0)
        {
            flushParameterValuesIntoTree();
            undoManager.beginNewTransaction (juce::String());
        }
        ++gestureDepth;
    }
    else if (gestureDepth > 0)
    {
        if (--gestureDepth == 0)
            flushParameterValuesIntoTree();
    }
}

void TheOrvaneAudioProcessor::flushParameterValuesIntoTree()
{
    // The tree and its undo manager belong to the message thread; a gesture
    // reported from elsewhere leaves its values to the next flush there or a save,
    // which writes the values the parameters hold.
    if (! juce::MessageManager::existsAndIsCurrentThread() || ! treeSyncPending.exchange (false))
        return;

    // Written here rather than through the value tree state's own flush, whose
    // lock would be taken inside the parameter's listener lock (the opposite order
    // of a state replace). Only values that moved since the tree last took them
    // are written, as the tree's own flush does, so a later pass of it (a save's
    // copy of the state) finds nothing.
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };
    for (auto child : apvts.state)
    {
        auto* parameter = apvts.getParameter (child.getProperty (idProperty).toString());
        if (parameter == nullptr)
            continue;
        const auto index = parameter->getParameterIndex();
        if (index < 0 || (size_t) index >= rangedParameters.size()
            || ! treeSync[(size_t) index].pending.exchange (false))
            continue;

        const auto value = apvts.getRawParameterValue (parameter->paramID)->load();
        const auto& stored = child.getProperty (valueProperty);
        if (stored.isVoid())
            child.setProperty (valueProperty, value, nullptr);
        else if ((float) (double) stored != value)
            child.setProperty (valueProperty, value, &undoManager);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TheOrvaneAudioProcessor(); }
