#pragma once

#include <juce_core/juce_core.h>

class TheOrvaneAudioProcessor;

// Writes and reads the opaque state block the host stores for the plug-in:
// the parameter tree with the preset identity, the A/B slots and the tooltip
// switch. Any thread: on a host's own thread both go through the processor's
// state exchange (PluginStateExchange), which says what each thread may touch.
class PluginStateBlock
{
public:
    PluginStateBlock() = delete;

    static void write (TheOrvaneAudioProcessor& processor, juce::MemoryBlock& destination);

    // Returns false when the block is refused; a refused block changes nothing.
    static bool read (TheOrvaneAudioProcessor& processor, const void* data, int sizeInBytes);

    // Message thread, state lock held: installs the restores a host made on its
    // own threads, in order.
    static void takeUpHostRestores (TheOrvaneAudioProcessor& processor);

    // After a whole-state change: publishes the state as it now stands for the
    // saves a host makes on its own threads.
    static void publish (TheOrvaneAudioProcessor& processor);
};
