#pragma once

#include <juce_core/juce_core.h>

class TheOrvaneAudioProcessor;

// Writes and reads the opaque state block the host stores for the plug-in.
class PluginStateBlock
{
public:
    static void write (TheOrvaneAudioProcessor& processor, juce::MemoryBlock& destination);
    static void read (TheOrvaneAudioProcessor& processor, const void* data, int sizeInBytes);
};
