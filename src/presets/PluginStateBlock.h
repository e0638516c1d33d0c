#pragma once

#include <juce_core/juce_core.h>

class TheOrvaneAudioProcessor;

// Writes and reads the opaque state block the host stores for the plug-in:
// the parameter tree with the preset identity, the A/B slots and the tooltip
// switch. Message thread.
class PluginStateBlock
{
public:
    PluginStateBlock() = delete;

    static void write (TheOrvaneAudioProcessor& processor, juce::MemoryBlock& destination);

    // Returns false when the block is refused; a refused block changes nothing.
    static bool read (TheOrvaneAudioProcessor& processor, const void* data, int sizeInBytes);
};
