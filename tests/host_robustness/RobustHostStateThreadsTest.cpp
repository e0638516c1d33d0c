#include "host_robustness/RobustAudioThread.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/OrvanePresets.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PluginEditor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace RobustTest;

// Hosts may save and restore the plug-in's state on a thread of their own while
// the user works in the editor on the message thread and audio runs on a third.
namespace
{
using Editor = TheOrvaneAudioProcessorEditor;

// What a state block carries, as a host comparing two blocks sees it.
struct BlockContent
{
    bool readable = false;
    OrvanePresets::EligibleSnapshot parameters, slotA, slotB;
    juce::String activeSlot, origin, key, displayName, tooltips;
    int abElements = 0;

    bool operator== (const BlockContent& other) const
    {
        return readable == other.readable && parameters == other.parameters && slotA == other.slotA
               && slotB == other.slotB && activeSlot == other.activeSlot && origin == other.origin && key == other.key
               && displayName == other.displayName && tooltips == other.tooltips && abElements == other.abElements;
    }
};

BlockContent contentOf (const juce::MemoryBlock& block)
{
    BlockContent content;
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (root == nullptr || ! root->hasTagName ("PARAMETERS"))
        return content;

    content.readable = true;
    content.parameters = OrvanePresets::readParamList (*root);
    content.origin = root->getStringAttribute ("currentPresetOrigin");
    content.key = root->getStringAttribute ("currentPresetKey");
    content.displayName = root->getStringAttribute ("currentPresetDisplayName");
    content.tooltips = root->getStringAttribute ("tooltipsEnabled");
    for (auto* ab : root->getChildWithTagNameIterator ("OrvaneABCompare"))
    {
        if (content.abElements++ > 0)
            continue;
        content.activeSlot = ab->getStringAttribute ("activeSlot");
        if (auto* slot = ab->getChildByName ("SlotA"))
            content.slotA = OrvanePresets::readParamList (*slot);
        if (auto* slot = ab->getChildByName ("SlotB"))
            content.slotB = OrvanePresets::readParamList (*slot);
    }
    return content;
}

// What a host's parameter list shows: every parameter's plain value.
OrvanePresets::EligibleSnapshot hostVisibleValues (Processor& p)
{
    OrvanePresets::EligibleSnapshot values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

juce::String describeDifference (const BlockContent& expected, const BlockContent& actual)
{
    juce::String text;
    for (const auto& [id, value] : expected.parameters)
    {
        const auto found = actual.parameters.find (id);
        if (found == actual.parameters.end() || found->second != value)
        {
            text << id << " saved " << value << " restored "
                 << (found == actual.parameters.end() ? juce::String ("nothing") : juce::String (found->second))
                 << "; ";
            break;
        }
    }
    if (expected.slotA != actual.slotA)
        text << "slot A differs; ";
    if (expected.slotB != actual.slotB)
        text << "slot B differs; ";
    if (expected.activeSlot != actual.activeSlot)
        text << "active slot " << expected.activeSlot << " became " << actual.activeSlot << "; ";
    if (expected.origin != actual.origin || expected.key != actual.key || expected.displayName != actual.displayName)
        text << "identity " << expected.key << " became " << actual.key << "; ";
    if (expected.tooltips != actual.tooltips)
        text << "tooltips " << expected.tooltips << " became " << actual.tooltips << "; ";
    if (expected.abElements != actual.abElements)
        text << actual.abElements << " A/B elements; ";
    return text;
}

// Counts gesture begins and ends per parameter from whichever thread reports
// them (a restore on a host thread reports value changes there).
class ThreadSafeGestureSpy : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ThreadSafeGestureSpy (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~ThreadSafeGestureSpy() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    int begins() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return totalBegins;
    }

    // Every begin has its end, and no end came without a begin.
    ::testing::AssertionResult allClosed() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (endWithoutBegin)
            return ::testing::AssertionFailure() << "a gesture ended that had not begun";
        for (const auto& [index, depth] : open)
            if (depth != 0)
                return ::testing::AssertionFailure() << "parameter " << index << " has " << depth << " open gestures";
        return ::testing::AssertionSuccess();
    }

private:
    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int index, bool starting) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (starting)
        {
            ++open[index];
            ++totalBegins;
        }
        else if (open[index] == 0)
        {
            endWithoutBegin = true;
        }
        else
        {
            --open[index];
        }
    }

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    std::map<int, int> open;
    int totalBegins = 0;
    bool endWithoutBegin = false;
};

// Blocks that differ in everything a state carries: values, the active slot and
// both slots' contents, the preset identity and the tooltip switch.
std::vector<juce::MemoryBlock> makeDistinctBlocks (int count)
{
    const auto keys = FactoryPresetRegistry::getAllKeys();
    std::vector<juce::MemoryBlock> blocks;
    juce::Random random (61);
    Processor q;
    const auto& parameters = q.getParameters();
    for (int k = 0; k < count; ++k)
    {
        const auto key = keys[(k * 7) % keys.size()];
        q.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory, key, {});
        for (int i = 0; i < 40; ++i)
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        if (k % 2 == 1)
        {
            q.getPresetManager().switchToSlot (! ProcessorProbe (q).slotAActive);
            for (int i = 0; i < 40; ++i)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        }
        ProcessorProbe (q).tooltipsEnabled = k % 3 != 0;
        juce::MemoryBlock block;
        q.getStateInformation (block);
        blocks.push_back (block);
    }
    return blocks;
}

// A host's own thread calling into the processor until told to stop.
class HostThread
{
public:
    template <typename Body>
    explicit HostThread (Body body)
    {
        thread = std::thread (
            [this, body]() mutable
            {
                for (int round = 0; ! stopping.load(); ++round)
                {
                    body (round);
                    rounds.store (round + 1);
                }
            });
    }

    ~HostThread() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    int roundsDone() const { return rounds.load(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> rounds { 0 };
    std::thread thread;
};

// The message thread's view of the editor: opened and closed as a host does.
struct EditorSlot
{
    explicit EditorSlot (Processor& processorToEdit)
        : p (processorToEdit)
    {
    }

    Editor* get() const { return dynamic_cast<Editor*> (editor.get()); }

    void toggle()
    {
        if (editor != nullptr)
            editor.reset();
        else
            editor.reset (p.createEditorIfNeeded());
    }

    Processor& p;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// A run lasts its planned time, longer where the host thread is slow (under a race
// detector, on a busy machine) until it has made its rounds, but never past 30 s.
struct RunLength
{
    double plannedMs;
    int minimumRounds;
    double start = nowMs();

    bool goesOn (const HostThread& host) const
    {
        const auto elapsed = nowMs() - start;
        return elapsed < 30000.0 && (elapsed < plannedMs || host.roundsDone() < minimumRounds);
    }
};
} // namespace

// For a few seconds a host thread saves and restores the state every millisecond
// or so, while the message thread does what a user does (gestures, knob drags
// spread over several turns of the loop, A/B switches, preset loads, undo and
// redo, the editor opened and closed) and audio runs without pause. Every block
// the host saves must be whole, and the host must see every gesture closed.
TEST (HostStateThreads, SavesAndRestoresFromAHostThreadWhileTheUserWorks)
{
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);
    ThreadSafeGestureSpy spy (p);
    AudioThreadRunner audio (p, kRacingBlockSize, 51);
    EditorSlot editor (p);
    editor.toggle();

    const auto factoryKeys = FactoryPresetRegistry::getAllKeys();
    const auto distinct = makeDistinctBlocks (3);
    std::vector<juce::String> brokenBlocks;
    std::atomic<int> saves { 0 }, restores { 0 };

    HostThread host (
        [&, saved = distinct, random = juce::Random (52)] (int round) mutable
        {
            if (round % 2 == 0)
            {
                juce::MemoryBlock block;
                p.getStateInformation (block);
                const auto content = contentOf (block);
                if (! content.readable || content.abElements != 1 || content.slotA.size() != 291
                    || content.slotB.size() != 291 || content.parameters.size() != 292)
                    brokenBlocks.push_back (block.toBase64Encoding().substring (0, 64));
                saved[(size_t) random.nextInt ((int) saved.size())] = block;
                ++saves;
            }
            else
            {
                const auto& block = saved[(size_t) random.nextInt ((int) saved.size())];
                p.setStateInformation (block.getData(), (int) block.getSize());
                ++restores;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (500 + random.nextInt (1500)));
        });

    juce::Random random (53);
    const auto& parameters = p.getParameters();
    const RunLength run { 3000.0, 40 };
    auto nextEditorToggle = nowMs() + 250.0;
    while (run.goesOn (host))
    {
        switch (random.nextInt (6))
        {
            case 0: // a gesture whose values land over several turns of the loop
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                parameter->beginChangeGesture();
                for (int i = 0; i < 3; ++i)
                {
                    parameter->setValueNotifyingHost (random.nextFloat());
                    EditorTest::pumpMessages (1);
                }
                parameter->endChangeGesture();
                break;
            }
            case 1: // a drag on the Focus knob, released a few turns later
                if (auto* e = editor.get())
                {
                    auto& knob = e->focusSpread.focusKnob;
                    EditorTest::Mouse mouse (knob);
                    const auto centre = knob.getLocalBounds().getCentre().toFloat();
                    mouse.press (centre);
                    for (int i = 1; i <= 4; ++i)
                    {
                        mouse.dragTo (centre.translated (0.0f, -6.0f * (float) i));
                        EditorTest::pumpMessages (1);
                    }
                    mouse.releaseWhereDragged();
                }
                break;
            case 2: // A/B, through the control when the editor is open
                if (auto* e = editor.get())
                    e->topBar.abCompare.getSlotControl().onSelect (random.nextBool());
                else
                    p.getPresetManager().switchToSlot (random.nextBool());
                break;
            case 3:
            {
                const auto key = factoryKeys[random.nextInt (factoryKeys.size())];
                p.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory,
                                                 key, {});
                break;
            }
            case 4:
                if (auto* e = editor.get())
                {
                    auto& button = random.nextBool() ? e->topBar.undoRedo.getUndoButton()
                                                     : e->topBar.undoRedo.getRedoButton();
                    if (button.isEnabled() && button.onClick)
                        button.onClick();
                }
                break;
            default: break;
        }

        if (nowMs() > nextEditorToggle)
        {
            editor.toggle();
            nextEditorToggle = nowMs() + 150.0 + random.nextInt (200);
        }
        EditorTest::pumpMessages (1);
    }

    host.stop();
    editor.editor.reset();
    EditorTest::pumpMessages (20);
    audio.stop();

    EXPECT_GE (saves.load(), 15);
    EXPECT_GE (restores.load(), 15);
    EXPECT_TRUE (brokenBlocks.empty()) << brokenBlocks.size() << " broken blocks, the first " << brokenBlocks.front();
    EXPECT_GT (spy.begins(), 0);
    EXPECT_TRUE (spy.allClosed());
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
}

// A host thread restores blocks one after another and saves right after each,
// while the editor opens and closes with its timers running and audio plays.
// Every value the host restored must be the value it gets back: the parameters
// as its parameter list shows them at once, and everything the block carries in
// the block it saves. Once the message thread has caught up, its own save and
// the processor's slots and identity agree with the last block restored.
TEST (HostStateThreads, EveryValueRestoredFromAHostThreadIsTheValueSaved)
{
    const auto blocks = makeDistinctBlocks (6);
    std::vector<BlockContent> contents;
    for (const auto& block : blocks)
        contents.push_back (contentOf (block));

    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);
    AudioThreadRunner audio (p, kRacingBlockSize, 54);
    EditorSlot editor (p);
    editor.toggle();

    std::vector<juce::String> mismatches; // the host thread's until it stops
    std::atomic<int> mismatchCount { 0 }, lastRestored { -1 };
    HostThread host (
        [&] (int round)
        {
            const auto k = (size_t) round % blocks.size();
            p.setStateInformation (blocks[k].getData(), (int) blocks[k].getSize());
            lastRestored = (int) k;

            for (const auto& [id, value] : hostVisibleValues (p))
                if (contents[k].parameters.at (id) != value)
                    mismatches.push_back ("round " + juce::String (round) + ": the host sees " + id + " at "
                                          + juce::String (value) + " instead of "
                                          + juce::String (contents[k].parameters.at (id)));

            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            const auto content = contentOf (saved);
            if (! (content == contents[k]))
                mismatches.push_back ("round " + juce::String (round) + ": "
                                      + describeDifference (contents[k], content));
            mismatchCount = (int) mismatches.size();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

    juce::Random random (55);
    const RunLength run { 1500.0, 12 };
    while (run.goesOn (host) && mismatchCount.load() < 5)
    {
        EditorTest::pumpMessages (10 + random.nextInt (40));
        editor.toggle();
    }
    host.stop();
    EditorTest::pumpMessages (20);

    EXPECT_GE (host.roundsDone(), 12);
    EXPECT_TRUE (mismatches.empty()) << mismatches.size() << " mismatches, the first: " << mismatches.front();

    const auto& last = contents[(size_t) lastRestored.load()];
    juce::MemoryBlock savedHere;
    p.getStateInformation (savedHere);
    EXPECT_TRUE (contentOf (savedHere) == last) << describeDifference (last, contentOf (savedHere));
    EXPECT_EQ (ProcessorProbe (p).slotAActive, last.activeSlot == "A");
    EXPECT_EQ (ProcessorProbe (p).slotASnapshot, last.slotA);
    EXPECT_EQ (ProcessorProbe (p).slotBSnapshot, last.slotB);
    EXPECT_EQ (p.getPresetManager().activeIdentity().key, last.key);
    EXPECT_EQ (p.getPresetManager().activeIdentity().displayName, last.displayName);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());

    editor.editor.reset();
    audio.stop();
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
}

// A host that restores on its own thread and plays at once: its first blocks set
// the values the user automated right after the restore (an LV2 host restores
// the state at every prepare and sends the values set since in the first block),
// while the message thread takes the restore up. Taking it up must not hand the
// restored values back to the parameters: every automated value stays, as the
// parameters show it and as a save writes it.
TEST (HostStateThreads, AutomationRightAfterAHostRestoreKeepsItsValues)
{
    juce::MemoryBlock restoredBlock;
    {
        Processor source;
        source.getStateInformation (restoredBlock);
    }

    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    Processor reference; // shows each automated value as the parameter keeps it
    const auto& parameters = p.getParameters();
    juce::Random random (56);
    std::vector<juce::String> mismatches;
    for (int round = 0; round < 12 && mismatches.size() < 5; ++round)
    {
        // Half of the parameters, to values the restored block does not hold.
        std::vector<std::pair<int, float>> automation;
        std::map<juce::String, float> expected;
        for (int i = round % 2; i < parameters.size(); i += 2)
        {
            automation.emplace_back (i, random.nextFloat());
            auto* shown = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[i]);
            shown->setValue (automation.back().second);
            expected[shown->paramID] = shown->convertFrom0to1 (shown->getValue());
        }

        std::atomic<bool> played { false };
        juce::MemoryBlock saved;
        std::thread host (
            [&]
            {
                p.setStateInformation (restoredBlock.getData(), (int) restoredBlock.getSize());
                // The values land over a few milliseconds, as blocks would bring them.
                for (size_t k = 0; k < automation.size(); ++k)
                {
                    parameters[automation[k].first]->setValueNotifyingHost (automation[k].second);
                    if (k % 8 == 7)
                        std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
                played = true;
            });
        while (! played.load())
            EditorTest::pumpMessages (1);
        host.join();
        EditorTest::pumpMessages (5);

        std::thread ([&] { p.getStateInformation (saved); }).join();
        const auto content = contentOf (saved);
        const auto shown = hostVisibleValues (p);
        for (const auto& [id, value] : expected)
        {
            if (shown.at (id) != value)
                mismatches.push_back ("round " + juce::String (round) + ": the host sees " + id + " at "
                                      + juce::String (shown.at (id)) + " instead of " + juce::String (value));
            // A save writes a value that a restore maps back onto itself, which
            // for a skewed range may be a neighbouring float.
            else if (content.parameters.count (id) == 0
                     || std::abs (content.parameters.at (id) - value) > 1.0e-6f * std::max (1.0f, std::abs (value)))
                mismatches.push_back (
                    "round " + juce::String (round) + ": the saved block holds " + id + " at "
                    + juce::String (content.parameters.count (id) ? content.parameters.at (id) : -1.0f) + " instead of "
                    + juce::String (value));
        }
    }
    EXPECT_TRUE (mismatches.empty()) << mismatches.size() << " mismatches, the first: " << mismatches.front();
}

// A host that restores and destroys the plug-in on its own thread (as an LV2 host
// does at every prepare) while the message thread is about to take a restore up:
// the take-up either ends before the destruction goes on or never starts. What
// goes wrong here shows under the race detector and the address sanitizer.
TEST (HostStateThreads, DestroyedOnAHostThreadRightAfterARestore)
{
    const auto blocks = makeDistinctBlocks (2);
    juce::Random random (57);
    for (int round = 0; round < 16; ++round)
    {
        auto q = std::make_unique<Processor>();
        // The tree state's own timer is stopped here: the framework's timer does
        // not wait for a callback under way when another thread destroys it, a
        // race of the framework's own that this test does not look at.
        ((juce::Timer&) q->apvts).stopTimer();

        std::atomic<bool> done { false };
        const auto& block = blocks[(size_t) round % blocks.size()];
        const auto delay = std::chrono::microseconds (random.nextInt (3000));
        std::thread host (
            [&]
            {
                q->setStateInformation (block.getData(), (int) block.getSize());
                std::this_thread::sleep_for (delay);
                q.reset();
                done = true;
            });
        while (! done.load())
            EditorTest::pumpMessages (1);
        host.join();
    }
    EditorTest::pumpMessages (20);
}

// Once the message thread has taken it up, a restore made on a host's thread
// leaves the state a restore on the message thread leaves: the same values,
// slots and identity, and what the plug-in does not know (an attribute of the
// root, an element of no parameter) kept in its place.
TEST (HostStateThreads, ATakenUpRestoreSavesAsARestoreOnTheMessageThread)
{
    auto block = makeDistinctBlocks (2).back();
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("writtenByANewerVersion", "1");
    xml->insertChildElement (new juce::XmlElement ("Unknown"), 3);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    // Element tags and identifiers in order, and the root's attributes.
    const auto outline = [] (const juce::MemoryBlock& saved)
    {
        juce::StringArray lines;
        if (auto root = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
        {
            for (int i = 0; i < root->getNumAttributes(); ++i)
                lines.add (root->getAttributeName (i) + "=" + root->getAttributeValue (i));
            for (auto* child : root->getChildIterator())
                lines.add (child->getTagName() + " " + child->getStringAttribute ("id"));
        }
        return lines;
    };

    Processor onMessageThread, onHostThread;
    onMessageThread.setStateInformation (block.getData(), (int) block.getSize());
    std::thread ([&] { onHostThread.setStateInformation (block.getData(), (int) block.getSize()); }).join();
    EditorTest::pumpMessages (20);

    juce::MemoryBlock expected, saved;
    onMessageThread.getStateInformation (expected);
    onHostThread.getStateInformation (saved);
    EXPECT_TRUE (contentOf (saved) == contentOf (expected))
        << describeDifference (contentOf (expected), contentOf (saved));
    EXPECT_EQ (outline (saved), outline (expected));
    EXPECT_TRUE (outline (saved).contains ("writtenByANewerVersion=1"));
    EXPECT_TRUE (outline (saved).contains ("Unknown "));
    EXPECT_FALSE (ProcessorProbe (onHostThread).undoManager.canUndo());
}

TEST (HostStateThreads, ASaveOnAHostThreadIsTheBlockTheMessageThreadWritesAfterEveryChange)
{
    // A host thread's save may be given the block the last one made when nothing it is
    // made from has changed since: after each kind of change it must still be the block
    // the message thread writes from the state itself, bit for bit, and a second save
    // right after the first the same again.
    Processor p;
    auto& parameters = p.getParameters();
    const auto distinct = makeDistinctBlocks (2);
    const auto onHostThread = [&p]
    {
        juce::MemoryBlock saved;
        std::thread ([&] { p.getStateInformation (saved); }).join();
        return saved;
    };
    const auto expectSavesAsTheState = [&] (const char* change)
    {
        EditorTest::pumpMessages (5);
        const auto first = onHostThread(), second = onHostThread();
        juce::MemoryBlock direct;
        p.getStateInformation (direct);
        EXPECT_TRUE (first == direct) << "after " << change << "\n"
                                      << describeDifference (contentOf (direct), contentOf (first));
        EXPECT_TRUE (second == first) << "saved twice after " << change;
    };

    expectSavesAsTheState ("nothing");
    const auto before = parameters[17]->getValue();
    std::thread ([&] { parameters[17]->setValueNotifyingHost (0.25f); }).join();
    expectSavesAsTheState ("automation on a host thread");
    std::thread ([&] { parameters[17]->setValueNotifyingHost (before); }).join();
    expectSavesAsTheState ("automation back to the value the state holds");
    parameters[40]->setValueNotifyingHost (0.75f);
    expectSavesAsTheState ("a control's change");
    p.setTooltipsEnabled (false);
    expectSavesAsTheState ("the tooltip switch");
    const auto key = FactoryPresetRegistry::getAllKeys()[5];
    p.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory, key, {});
    expectSavesAsTheState ("a preset load");
    p.getPresetManager().switchToSlot (false);
    expectSavesAsTheState ("an A/B switch");
    std::thread ([&] { p.setStateInformation (distinct[0].getData(), (int) distinct[0].getSize()); }).join();
    expectSavesAsTheState ("a restore on a host thread");
    p.setStateInformation (distinct[1].getData(), (int) distinct[1].getSize());
    expectSavesAsTheState ("a restore on the message thread");
}
