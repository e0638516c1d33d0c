#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TheOrvaneAudioProcessor;

class TheOrvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // Closed for at least this long, the editor reopens on fresh analyzer displays.
    static constexpr double kAnalyzerResetAfterSeconds = 5.0;

    explicit TheOrvaneAudioProcessorEditor (TheOrvaneAudioProcessor& processorToEdit);
    ~TheOrvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    static double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

private:
    TheOrvaneAudioProcessor& orvaneProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheOrvaneAudioProcessorEditor)
};
