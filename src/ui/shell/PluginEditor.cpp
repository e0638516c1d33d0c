#include "ui/shell/PluginEditor.h"

#include "engine/PluginProcessor.h"

TheOrvaneAudioProcessorEditor::TheOrvaneAudioProcessorEditor (TheOrvaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , orvaneProcessor (processorToEdit)
{
    setResizable (true, true);
    setResizeLimits (1240, 772, 1700, 1300);
    setSize (1280, 772);

    // The value bubble comes after every panel; it stays hidden until a control shows it.
    addChildComponent (valueMagnifier);

    // Open handshake: fresh displays after a long close, then switch the audio
    // thread's editor feeds on with cleared meters.
    const auto closedAt = orvaneProcessor.lastEditorCloseTime;
    if (closedAt >= 0.0 && nowSeconds() - closedAt >= kAnalyzerResetAfterSeconds)
        orvaneProcessor.analyzer.requestReset();

    orvaneProcessor.analysisActive = true;
    orvaneProcessor.chain.stageLiveStatesWanted = true;
    orvaneProcessor.metersActive = true;
    orvaneProcessor.outputPeakLevels[0].store (0.0f);
    orvaneProcessor.outputPeakLevels[1].store (0.0f);
    orvaneProcessor.safetyCeilingLatch.store (false);
}

TheOrvaneAudioProcessorEditor::~TheOrvaneAudioProcessorEditor()
{
    orvaneProcessor.analysisActive = false;
    orvaneProcessor.lastEditorCloseTime = nowSeconds();
    orvaneProcessor.chain.stageLiveStatesWanted = false;
    orvaneProcessor.metersActive = false;
}

void TheOrvaneAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff101216)); }
