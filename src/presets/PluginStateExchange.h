#pragma once

#include "presets/OrvanePresets.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Carries state saves and restores between a host's own threads and the message
// thread, which owns the parameter tree, the A/B slots, the preset identities and
// the undo history: the framework's value-tree state, its control attachments and
// its timer use the tree and the undo history there without any lock of ours, so
// no other thread may touch them.
//
// A save on a host thread writes the state last published here, with the values
// the parameters hold. A restore on a host thread sets the parameter values at
// once (as a host's automation does), publishes the state it brings and leaves the
// tree, the slots, the identity and the undo history to the message thread, which
// takes them up at its next turn, or first thing in its next whole-state change.
// Neither waits for the message thread. Everything the engine reads is a parameter
// value, so a restore is heard from the next block on; taking it up moves no value
// (automation may have moved one since, and the host sees what it set).
//
// Lock order, outer first; no thread waits for an outer lock while it holds an
// inner one, and the audio thread takes none of them:
//   1. stateLock (recursive). Held by every whole-state change (restore, preset
//      load, A/B switch, undo and redo, a user preset's save) and by a host
//      thread's save and restore while they read or set the parameter values, so
//      that each sees or makes the whole of a change, and by close(). Whoever
//      holds it never waits for the message thread: a message thread waiting on
//      it waits for work that ends by itself. Never taken inside a parameter or
//      value-tree listener, since changes made under it call those listeners.
//   2. The framework's locks: the value-tree state's own (message thread only)
//      and each parameter's listener lock.
//   3. publishLock. Guards the published state and the waiting restores; nothing
//      is called while it is held.
class PluginStateExchange
{
public:
    // The state as a save writes it, but for the parameter values, which the
    // parameters themselves hold (those in the tree may lag behind).
    struct Snapshot
    {
        juce::ValueTree tree;
        OrvanePresets::EligibleSnapshot slotA, slotB;
        bool slotAActive = true;
    };

    // A restore made on a host thread: its values are set, the rest waits for the
    // message thread. The tree is the message thread's to install, never shared
    // with a published snapshot.
    struct HostRestore
    {
        Snapshot state;
        std::vector<int> changedParameters; // indices of the parameters whose value the restore changed
    };

    // takeUpHostRestores runs on the message thread with stateLock held whenever
    // restores wait: it takes them with takeHostRestores and applies them in order.
    explicit PluginStateExchange (std::function<void()> takeUpHostRestores);
    ~PluginStateExchange();

    juce::CriticalSection& getLock() noexcept { return shared->stateLock; }

    // Any thread, first thing in the owner's destructor: waits for a take-up under
    // way and lets none start after it. A host may destroy the plug-in on its own
    // thread while the message thread is about to take up a restore.
    void close();

    // Holds stateLock for a whole-state change; on the message thread it first
    // takes up any waiting restore, so that the change comes after it.
    class ScopedChange
    {
    public:
        explicit ScopedChange (PluginStateExchange& exchangeToUse);

    private:
        const juce::ScopedLock lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedChange)
    };

    // After a whole-state change: what a host thread's save writes from now on. A
    // waiting host restore keeps its own state published, since it comes later.
    void publish (Snapshot snapshot);
    std::shared_ptr<const Snapshot> published() const;

    // A host thread with stateLock held: asks the message thread to take up host
    // restores. While an editor is open, before it sets any value, so that the message
    // thread's turn comes ahead of the control updates those values post; otherwise
    // once the restore is queued.
    void requestTakeUp();
    // Once the values are set: queues the restore and publishes its state.
    void queueHostRestore (HostRestore restore, Snapshot restoredState);
    std::vector<HostRestore> takeHostRestores();
    bool hasHostRestores() const noexcept { return restoresWaiting.load(); }

    // What a host thread's save makes of a published state, kept for the next save of the
    // same state: the state's XML, and for each element of the root, in order, the
    // parameter it names (its index, or -1), whether it is a parameter element, the
    // tree's own value and its text as the XML had it, and the value the XML now holds.
    struct SaveTemplate
    {
        struct Element
        {
            int parameterIndex = -1;
            bool isParameterElement = false;
            std::optional<float> treeValue;
            juce::String treeText;
            std::optional<float> held;
        };
        std::unique_ptr<juce::XmlElement> xml;
        std::vector<Element> elements;
    };

    // A block a host thread's save wrote, with all it was made from: the published
    // state, every parameter's value and the tooltip switch, and the state's template.
    struct SavedBlock
    {
        std::shared_ptr<const Snapshot> published;
        std::vector<float> values;
        bool tooltipsEnabled = true;
        std::unique_ptr<SaveTemplate> saveTemplate;
        juce::MemoryBlock block;
    };
    // Any thread: copies the block last kept into destination when it was made from the
    // same state, values and switch, and returns true; otherwise returns false and, when
    // it was made from the same state, hands over that state's template (a save running
    // at the same time on another thread then finds none and makes its own).
    bool takeSavedBlock (SavedBlock& made, juce::MemoryBlock& destination);
    void keepSavedBlock (SavedBlock saved);

private:
    // What a posted take-up reaches: it outlives the exchange, so a take-up the
    // message thread runs after the owner's destruction finds it closed.
    struct Shared
    {
        juce::CriticalSection stateLock;
        bool closed = false; // under stateLock
        std::function<void()> takeUp;
        std::atomic<bool> posted { false };
    };

    std::shared_ptr<Shared> shared;
    mutable std::mutex savedLock;
    SavedBlock lastSaved;
    mutable std::mutex publishLock;
    std::shared_ptr<const Snapshot> current;
    std::vector<HostRestore> waiting;
    std::atomic<bool> restoresWaiting { false };

    JUCE_DECLARE_NON_COPYABLE (PluginStateExchange)
};
