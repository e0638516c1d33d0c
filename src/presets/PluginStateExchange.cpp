/*
 * Passes plug-in state between host threads and the message thread. A host restore enters through
 * queueHostRestore, which publishes its state and leaves the rest in a queue. The message posted
 * by requestTakeUp, or the next ScopedChange on the message thread, calls the owner's callback to
 * drain that queue. Until then publish keeps the restored state in place. A separate lock guards
 * the last saved block, so reusing it never holds up publishing.
 */
#include "presets/PluginStateExchange.h"

PluginStateExchange::PluginStateExchange (std::function<void()> takeUpHostRestores)
    : shared (std::make_shared<Shared>())
    , current (std::make_shared<const Snapshot>())
{
    shared->takeUp = std::move (takeUpHostRestores);
}

PluginStateExchange::~PluginStateExchange() { close(); }

void PluginStateExchange::close()
{
    const juce::ScopedLock lock (shared->stateLock);
    shared->closed = true;
}

PluginStateExchange::ScopedChange::ScopedChange (PluginStateExchange& exchange)
    : lock (exchange.shared->stateLock)
{
    // Restores arrive only from other threads, and a running take-up has taken
    // them out first, so a change it makes finds nothing waiting.
    if (! exchange.shared->closed && exchange.hasHostRestores() && juce::MessageManager::existsAndIsCurrentThread())
        exchange.shared->takeUp();
}

void PluginStateExchange::requestTakeUp()
{
    // The exchange returns the old flag, so three requests made before the message runs post one
    // message.
    if (shared->posted.exchange (true))
        return;

    // Holds the shared part only: the exchange may be gone when this runs.
    const bool sent = juce::MessageManager::callAsync (
        [channel = shared]
        {
            // Cleared before the take-up: a request made while it runs posts a new message instead
            // of being lost.
            channel->posted = false;
            const juce::ScopedLock lock (channel->stateLock);
            if (! channel->closed)
                channel->takeUp();
        });
    // With the flag left set, every later request would return early and post nothing.
    if (! sent)
        shared->posted = false;
}

void PluginStateExchange::publish (Snapshot snapshot)
{
    auto published = std::make_shared<const Snapshot> (std::move (snapshot));
    const std::lock_guard<std::mutex> guard (publishLock);
    if (waiting.empty())
        current = std::move (published);
}

std::shared_ptr<const PluginStateExchange::Snapshot> PluginStateExchange::published() const
{
    const std::lock_guard<std::mutex> guard (publishLock);
    return current;
}

void PluginStateExchange::queueHostRestore (HostRestore restore, Snapshot restoredState)
{
    auto published = std::make_shared<const Snapshot> (std::move (restoredState));
    const std::lock_guard<std::mutex> guard (publishLock);
    waiting.push_back (std::move (restore));
    current = std::move (published);
    restoresWaiting = true;
}

std::vector<PluginStateExchange::HostRestore> PluginStateExchange::takeHostRestores()
{
    const std::lock_guard<std::mutex> guard (publishLock);
    // Flag and queue change under one lock, so the next publish finds the queue empty and replaces
    // the restored state.
    restoresWaiting = false;
    return std::exchange (waiting, {});
}

bool PluginStateExchange::takeSavedBlock (SavedBlock& made, juce::MemoryBlock& destination)
{
    const std::lock_guard<std::mutex> guard (savedLock);
    // The same published object is the same state: a published one is never changed.
    if (lastSaved.published == nullptr || lastSaved.published != made.published)
        return false;
    if (lastSaved.tooltipsEnabled == made.tooltipsEnabled && lastSaved.values == made.values)
    {
        destination = lastSaved.block;
        return true;
    }
    // The kept block stays usable, but its template is now null until keepSavedBlock stores a new
    // one.
    made.saveTemplate = std::move (lastSaved.saveTemplate);
    return false;
}

void PluginStateExchange::keepSavedBlock (SavedBlock saved)
{
    const std::lock_guard<std::mutex> guard (savedLock);
    lastSaved = std::move (saved);
}
