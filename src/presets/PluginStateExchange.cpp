#include "presets/PluginStateExchange.h"

PluginStateExchange::PluginStateExchange (std::function<void()> takeUpHostRestores)
    : takeUp (std::move (takeUpHostRestores))
    , current (std::make_shared<const Snapshot>())
{
}

PluginStateExchange::~PluginStateExchange() { cancelPendingUpdate(); }

PluginStateExchange::ScopedChange::ScopedChange (PluginStateExchange& exchange)
    : lock (exchange.stateLock)
{
    // Restores arrive only from other threads, and a running take-up has taken
    // them out first, so a change it makes finds nothing waiting.
    if (exchange.hasHostRestores() && juce::MessageManager::existsAndIsCurrentThread())
        exchange.takeUp();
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
    restoresWaiting = false;
    return std::exchange (waiting, {});
}

void PluginStateExchange::handleAsyncUpdate() { const ScopedChange change (*this); }
