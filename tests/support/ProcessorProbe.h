#pragma once

// The tests' door into the processor's private engine, state and undo members:
// a bundle of references made from one processor. ProcessorProbe (processor).chain
// reads and writes the processor's own chain.

#include "engine/PluginProcessor.h"

struct ProcessorProbe
{
    explicit ProcessorProbe (TheOrvaneAudioProcessor& p) noexcept
        : undoManager (p.undoManager)
        , tooltipsEnabled (p.tooltipsEnabled)
        , presetManager (p.presetManager)
        , slotASnapshot (p.slotASnapshot)
        , slotBSnapshot (p.slotBSnapshot)
        , slotAActive (p.slotAActive)
        , stateExchange (p.stateExchange)
        , chain (p.chain)
        , safetyCeiling (p.safetyCeiling)
        , driftEngine (p.driftEngine)
        , analysisActive (p.analysisActive)
        , metersActive (p.metersActive)
        , outputPeakLevels (p.outputPeakLevels)
        , safetyCeilingLatch (p.safetyCeilingLatch)
        , lastEditorCloseTime (p.lastEditorCloseTime)
        , globalParamPointers (p.globalParamPointers)
        , filterMixSmoother (p.filterMixSmoother)
        , outputTrimSmoother (p.outputTrimSmoother)
        , bypassSmoother (p.bypassSmoother)
        , driftMixSmoother (p.driftMixSmoother)
        , bypassRequested (p.bypassRequested)
        , gestureDepth (p.gestureDepth)
        , stageParamPointers (p.stageParamPointers)
        , blockModScopeGlobal (p.blockModScopeGlobal)
    {
    }

    // A test that only reads may hold its processor const; the probe reads through it.
    explicit ProcessorProbe (const TheOrvaneAudioProcessor& p) noexcept
        : ProcessorProbe (const_cast<TheOrvaneAudioProcessor&> (p))
    {
    }

    juce::UndoManager& undoManager;
    std::atomic<bool>& tooltipsEnabled;
    PresetManager& presetManager;
    std::map<juce::String, float>& slotASnapshot;
    std::map<juce::String, float>& slotBSnapshot;
    bool& slotAActive;
    PluginStateExchange& stateExchange;
    OrvaneChain& chain;
    OutputSafetyCeiling& safetyCeiling;
    DriftEngine& driftEngine;
    std::atomic<bool>& analysisActive;
    std::atomic<bool>& metersActive;
    std::array<std::atomic<float>, 2>& outputPeakLevels;
    std::atomic<bool>& safetyCeilingLatch;
    double& lastEditorCloseTime;
    decltype (TheOrvaneAudioProcessor::globalParamPointers)& globalParamPointers;
    LinearSmoothedValue& filterMixSmoother;
    LinearSmoothedValue& outputTrimSmoother;
    LinearSmoothedValue& bypassSmoother;
    LinearSmoothedValue& driftMixSmoother;
    bool& bypassRequested;
    int& gestureDepth;
    decltype (TheOrvaneAudioProcessor::stageParamPointers)& stageParamPointers;
    std::atomic<bool>& blockModScopeGlobal;
};
