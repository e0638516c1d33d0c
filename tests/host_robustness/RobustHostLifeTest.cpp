#include "host_robustness/RobustTestSupport.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/OrvanePresets.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PluginEditor.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace RobustTest;

namespace
{
// The value the parameter tree holds for a parameter, as a save on the message
// thread would find it before flushing.
float treeValue (Processor& p, const juce::String& id)
{
    return (float) p.apvts.state.getChildWithProperty ("id", id).getProperty ("value");
}

float savedValue (const juce::MemoryBlock& block, const juce::String& id)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (root == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    const auto values = OrvanePresets::readParamList (*root);
    const auto found = values.find (id);
    return found != values.end() ? found->second : std::numeric_limits<float>::quiet_NaN();
}

juce::MemoryBlock factoryState (const juce::String& key)
{
    Processor source;
    source.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory, key, {});
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

// A host builds, restores, plays, saves and destroys instances on threads of its
// own while the message thread runs: the message thread takes up the restores, and
// nothing of an instance may still be running there when a host thread destroys it.
TEST (HostLifeThreads, CreateRestorePlaySaveDestroyOnHostThreads)
{
    const auto keys = FactoryPresetRegistry::getAllKeys();
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 4; ++i)
        states.push_back (factoryState (keys[(i * 7) % keys.size()]));

    constexpr int kThreads = 3, kCycles = 6;
    std::atomic<int> running { kThreads }, finished { 0 }, faultyBlocks { 0 };
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t)
        hosts.emplace_back (
            [&, t]
            {
                juce::Random random (100 + t);
                juce::AudioBuffer<float> scratch;
                std::vector<std::unique_ptr<Processor>> alive;
                for (int c = 0; c < kCycles; ++c)
                {
                    auto p = std::make_unique<Processor>();
                    const auto& state = states[(size_t) (t + c) % states.size()];
                    p->setStateInformation (state.getData(), (int) state.getSize());
                    p->prepareToPlay (48000.0, 256);
                    OutputFaults faults;
                    for (int b = 0; b < 4; ++b)
                    {
                        const auto& parameters = p->getParameters();
                        parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                        processNoiseBlock (*p, scratch, 256, random, faults);
                    }
                    faultyBlocks += faults.nonFinite > 0 ? 1 : 0;
                    juce::MemoryBlock saved;
                    p->getStateInformation (saved);
                    // Kept a cycle or two before it goes, as a session keeps a track.
                    alive.push_back (std::move (p));
                    if (alive.size() > 2)
                        alive.erase (alive.begin());
                    ++finished;
                }
                alive.clear();
                --running;
            });

    while (running > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    for (auto& host : hosts)
        host.join();
    EXPECT_EQ (finished.load(), kThreads * kCycles);
    EXPECT_EQ (faultyBlocks.load(), 0);
}

// With no editor nothing writes into the parameter tree on a schedule: a value a
// host's thread sets stays in the parameter alone until a save asks, and the save
// (on a host's thread or the message thread) carries it and brings the tree up to date.
TEST (IdleInstance, AChangeReachesTheTreeAndTheStateWhenASaveAsksAndNothingPeriodicRuns)
{
    Processor p;
    const juce::String id = OrvaneParamIDs::outputTrimDb;
    const auto before = treeValue (p, id);
    ASSERT_NE (before, -7.5f);

    std::thread host ([&] { setPlain (p, id, -7.5f); });
    host.join();

    // Half a second of the message loop: long enough for any timer to have written it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_EQ (treeValue (p, id), before) << "something wrote into the tree with no editor open";
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());

    juce::MemoryBlock fromHostThread;
    std::thread saver ([&] { p.getStateInformation (fromHostThread); });
    saver.join();
    EXPECT_EQ (savedValue (fromHostThread, id), -7.5f);

    juce::MemoryBlock fromMessageThread;
    p.getStateInformation (fromMessageThread);
    EXPECT_EQ (savedValue (fromMessageThread, id), -7.5f);
    EXPECT_EQ (treeValue (p, id), -7.5f);

    // A restore of the saved state into a new instance brings the value back.
    Processor restored;
    restored.setStateInformation (fromMessageThread.getData(), (int) fromMessageThread.getSize());
    EXPECT_EQ (restored.apvts.getRawParameterValue (id)->load(), -7.5f);
}

// A gesture's edges still write what moved into the tree, so undo steps keep
// their values with no timer behind them.
TEST (IdleInstance, AGestureTakesItsValuesIntoTheTreeAndItsUndoStep)
{
    Processor p;
    ProcessorProbe (p).undoManager.clearUndoHistory();
    auto* trim = p.apvts.getParameter (OrvaneParamIDs::outputTrimDb);
    const auto before = trim->getValue();
    trim->beginChangeGesture();
    trim->setValueNotifyingHost (trim->convertTo0to1 (-4.0f));
    trim->endChangeGesture();
    EXPECT_EQ (treeValue (p, OrvaneParamIDs::outputTrimDb), -4.0f);
    ASSERT_TRUE (ProcessorProbe (p).undoManager.canUndo());
    ProcessorProbe (p).undoManager.undo();
    EXPECT_FLOAT_EQ (trim->getValue(), before);
}

// With the editor open its timer brings a host's automation into the tree within
// a few ticks, as the tree's own timer did.
TEST (IdleInstance, WithTheEditorOpenAutomationReachesTheTreeOnTheEditorsTimer)
{
    Processor p;
    auto editor = std::make_unique<TheOrvaneAudioProcessorEditor> (p);
    const juce::String id = OrvaneParamIDs::outputTrimDb;
    std::thread host ([&] { setPlain (p, id, -3.0f); });
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (treeValue (p, id), -3.0f);
    editor.reset();
}
