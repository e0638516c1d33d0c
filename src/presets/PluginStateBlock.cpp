#include "presets/PluginStateBlock.h"

#include "engine/PluginProcessor.h"

void PluginStateBlock::write (TheOrvaneAudioProcessor& processor, juce::MemoryBlock& destination)
{
    if (auto xml = processor.apvts.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void PluginStateBlock::read (TheOrvaneAudioProcessor&, const void*, int)
{
}
