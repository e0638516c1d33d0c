#pragma once

#include "host_robustness/RobustTestSupport.h"

#include <atomic>
#include <thread>

namespace RobustTest
{
// Short blocks keep the stretch between two threads' conflicting accesses within
// the race detector's memory of past accesses.
constexpr int kRacingBlockSize = 64;

// The busy state, prepared for racing threads against the audio thread.
inline void prepareBusy (Processor& p)
{
    p.setBusesLayout (makeLayout (Set::stereo(), Set::stereo()));
    p.setRateAndBufferSizeDetails (48000.0, kRacingBlockSize);
    p.prepareToPlay (48000.0, kRacingBlockSize);
    applyBusyState (p);
}

// A host's audio thread: processes noise blocks back to back until stopped,
// counting the blocks and what processBlock allocates. It shares nothing with
// the message thread but the processor and a relaxed block counter, so that
// every ordering between the two threads comes from the processor itself.
class AudioThreadRunner
{
public:
    AudioThreadRunner (Processor& p, int blockSizeToUse, int seedToUse)
        : processor (p)
        , blockSize (blockSizeToUse)
        , seed (seedToUse)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThreadRunner() { stop(); }

    void stop()
    {
        if (thread.joinable())
        {
            stopping.store (true, std::memory_order_relaxed);
            thread.join();
        }
    }

    // Message thread: keeps its loop running until the audio thread has finished
    // `count` more blocks. False if it stalls for longer than the timeout.
    bool waitForBlocks (int count, double timeoutSeconds = 60.0) const
    {
        const int target = blocks() + count;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * timeoutSeconds;
        while (blocks() < target)
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    int blocks() const noexcept { return blocksDone.load (std::memory_order_relaxed); }

    // Read only after stop().
    const OutputFaults& faults() const noexcept { return outputFaults; }

private:
    void run()
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (hostBufferChannels (processor), blockSize);
        while (! stopping.load (std::memory_order_relaxed))
        {
            processNoiseBlock (processor, buffer, blockSize, random, outputFaults);
            blocksDone.fetch_add (1, std::memory_order_relaxed);
        }
    }

    Processor& processor;
    const int blockSize;
    const int seed;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocksDone { 0 };
    OutputFaults outputFaults;
    std::thread thread;
};
} // namespace RobustTest
