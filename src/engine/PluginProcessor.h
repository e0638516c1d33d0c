#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "analysis/KavrinAnalyzer.h"
#include "engine/drift/DriftEngine.h"
#include "engine/output/OutputSafetyCeiling.h"
#include "engine/stages/OrvaneChain.h"
#include "engine/common/OrvaneSmoothedValue.h"
#include "params/OrvaneParameterHandles.h"
#include "params/OrvaneParameterTable.h"
#include "presets/PluginStateExchange.h"
#include "presets/PresetManager.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// The slots of the raw-value pointer tables (gFocusHz, sResonance, ...) are the
// processor's own names, from the parameter table.
class TheOrvaneAudioProcessor :
    public juce::AudioProcessor,
    public juce::AudioProcessorParameter::Listener,
    public OrvaneParameterSlots
{
public:
    struct ScratchInstanceTag
    {
    };

    // The value type of the parameter tree.
    static constexpr const char* kParameterStateType = "PARAMETERS";

    TheOrvaneAudioProcessor();
    explicit TheOrvaneAudioProcessor (ScratchInstanceTag);
    ~TheOrvaneAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // The double-precision forms stay the framework's (the processor runs in float).
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    // Writes every parameter value the value tree has not taken yet into it (message
    // thread). Nothing does so periodically: a gesture's edges, a save and, while an
    // editor is open, the editor's timer call it.
    void flushParameterValuesIntoTree();

    // The editor's door: what an open editor switches on and off, reads and asks for.
    // Message thread.
    // Open handshake: fresh displays after a close of resetAfterSeconds or more, then
    // the audio thread's editor feeds on with cleared meters.
    void editorOpened (double nowSeconds, double resetAfterSeconds);
    // Close handshake: the editor feeds go off and the close time is kept.
    void editorClosed (double nowSeconds);
    // The output analyzer, which only an open editor reads. It is made, with its
    // buffers for the prepared rate and block, when an editor first asks for it
    // (message thread); until then the audio thread finds none and skips the analysis.
    KavrinAnalyzer& getAnalyzer();
    // Any thread: the analyzer once made, else null.
    KavrinAnalyzer* findAnalyzer() const noexcept { return madeAnalyzer.load (std::memory_order_acquire); }
    // The stages' live records, written by the audio thread while an editor is open.
    const std::array<StageLiveState, OrvaneChain::kNumStages>& stageLiveStates() const noexcept
    {
        return chain.stageLiveStates;
    }
    // Whether the last processed block ran Motion 1 in global scope.
    bool lastBlockRanMotion1Global() const noexcept { return blockModScopeGlobal.load (std::memory_order_relaxed); }
    // The output peak of a channel since the last call, which clears it.
    float takeOutputPeak (int channel) noexcept
    {
        return outputPeakLevels[(size_t) channel].exchange (0.0f, std::memory_order_relaxed);
    }
    // Whether the safety ceiling acted since the last call, which clears it.
    bool takeSafetyCeilingLatch() noexcept { return safetyCeilingLatch.exchange (false); }
    // Presets, A/B slots, undo and save-as: whole-state operations, each holding the
    // state lock inside.
    PresetManager& getPresetManager() noexcept { return presetManager; }
    const PresetManager& getPresetManager() const noexcept { return presetManager; }
    bool areTooltipsEnabled() const noexcept { return tooltipsEnabled.load(); }
    void setTooltipsEnabled (bool shouldBeEnabled) noexcept { tooltipsEnabled.store (shouldBeEnabled); }
    // The flag itself, for a tooltip window that reads it on every tip.
    const std::atomic<bool>& tooltipsEnabledFlag() const noexcept { return tooltipsEnabled; }

private:
    // The preset and state classes change the whole state under its lock; tests
    // reach the rest through their probe.
    friend class PresetManager;
    friend class PluginStateBlock;
    friend struct ProcessorProbe;

    // Per parameter (host order): the plain value last seen and whether the value
    // tree has yet to take it.
    struct TreeSync
    {
        std::atomic<float> lastValue { 0.0f };
        std::atomic<bool> pending { false };
    };
    std::unique_ptr<TreeSync[]> treeSync;
    // Whether any parameter's value waits for the tree, so that a flush with nothing
    // to write returns at once.
    std::atomic<bool> treeSyncPending { false };
    std::vector<juce::RangedAudioParameter*> rangedParameters;
    // Each parameter's raw (plain) value, by parameter index.
    std::vector<std::atomic<float>*> rawValues;

    juce::UndoManager undoManager;
    std::atomic<bool> tooltipsEnabled { true };

public:
    // The parameter state stays public: the editor's attachments, the preset writer
    // and a host-facing wrapper bind to it directly.
    juce::AudioProcessorValueTreeState apvts;
    // Every parameter's object and raw value by its slot, for the editor's panels.
    const OrvaneParameterHandles parameterHandles;
    // The handles of the processor that owns a parameter state (for panels given only the state).
    static const OrvaneParameterHandles& handlesOf (juce::AudioProcessorValueTreeState& state);

private:
    PresetManager presetManager;
    // The tree in apvts, the slots, the preset identities and the undo history
    // belong to the message thread; stateExchange says how other threads save
    // and restore them, and which lock whole-state changes hold.
    std::map<juce::String, float> slotASnapshot;
    std::map<juce::String, float> slotBSnapshot;
    bool slotAActive = true;
    PluginStateExchange stateExchange;
    // While an instance is being built nothing can save it yet: the state is
    // published once, when it is complete, rather than after every step.
    bool statePublishingDeferred = false;
    OrvaneChain chain;
    // The last step before the bypass crossfade: limits the output to -0.5 dBFS.
    OutputSafetyCeiling safetyCeiling;
    DriftEngine driftEngine;
    // Whether an editor is open (between the open and close handshakes).
    std::atomic<bool> editorOpen { false };
    std::atomic<bool> analysisActive { false };
    std::atomic<bool> metersActive { false };
    std::array<std::atomic<float>, 2> outputPeakLevels { { 0.0f, 0.0f } };
    std::atomic<bool> safetyCeilingLatch { false };
    double lastEditorCloseTime = -1.0;
    // Raw-value pointers; the bypass parameter object sits apart in bypassParameterObject
    // (its slot in this table holds the bypass raw value as well).
    std::array<std::atomic<float>*, kNumGlobalParamPointers> globalParamPointers {};
    juce::RangedAudioParameter* bypassParameterObject = nullptr;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> driftDryBuffer;
    LinearSmoothedValue filterMixSmoother;
    LinearSmoothedValue outputTrimSmoother;
    LinearSmoothedValue bypassSmoother;
    LinearSmoothedValue driftMixSmoother;
    bool bypassRequested = false;
    int gestureDepth = 0;
    std::array<std::array<std::atomic<float>*, kNumStageParamPointers>, OrvaneChain::kNumStages> stageParamPointers {};
    double hostBpm = 120.0;
    int hostTimeSigNumerator = 4;
    int hostTimeSigDenominator = 4;

    // Whether the last processed block ran Motion 1 in global scope (read by the response graph).
    std::atomic<bool> blockModScopeGlobal { false };

    // Making the analyzer on the message thread and a host's prepare on a thread of
    // its own take this lock (the audio thread never does), so that the analyzer is
    // prepared for the rate and block last prepared.
    std::mutex analyzerLock;
    std::unique_ptr<KavrinAnalyzer> analyzer;
    std::atomic<KavrinAnalyzer*> madeAnalyzer { nullptr };
    double preparedRate = 0.0;
    int preparedBlock = 0;

    static BusesProperties makeBusesProperties();
    TheOrvaneAudioProcessor (ScratchInstanceTag, bool publishWhenBuilt);
    void processBlockInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool forceBypass);

    // Raw value of a global parameter (relaxed load); NaN when the pointer is absent,
    // so that every reader's fallback applies.
    float readGlobal (GlobalParam index) const noexcept;
    // A global raw value as the engine takes it, by its parameter's rule.
    template <GlobalParam Slot>
    float readNumber() const noexcept
    {
        return OrvaneParameters::number<Slot> (readGlobal (Slot));
    }
    template <GlobalParam Slot>
    bool readToggle() const noexcept
    {
        return OrvaneParameters::toggle<Slot> (readGlobal (Slot));
    }
    template <GlobalParam Slot>
    int readIndex() const noexcept
    {
        return OrvaneParameters::index<Slot> (readGlobal (Slot));
    }
    // Reads and sanitises every global field of the block snapshot.
    void readBlockSnapshot() noexcept;
    // Reads every stage's raw values and runs stage pass 1.
    void runStageFirstPass() noexcept;
    // The Drift parameters of the block, as the Drift engine takes them.
    DriftEngine::ParameterValues readDriftParameters() const noexcept;
    // The end of the road on the finished stage output: Filter Mix, Drift, trim,
    // safety ceiling, bypass, meters and analyzer push.
    void processOutputStage (juce::AudioBuffer<float>& mainView, int numSamples, bool forceBypass) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheOrvaneAudioProcessor)
};
