#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

// The once-per-process check for a newer version: a background thread per
// product fetches a small JSON manifest, compares its latest stable version
// with the running one and publishes the outcome as an atomic state that the
// editor polls. Every failure ends silently in the failed state.
namespace KavrinUpdate
{
struct ProductConfig
{
    juce::String productId;
    juce::String manifestUrl;
    juce::String releaseNotesUrl;
    juce::String currentVersion;

    bool isComplete() const noexcept
    {
        return productId.isNotEmpty() && manifestUrl.isNotEmpty() && releaseNotesUrl.isNotEmpty()
               && currentVersion.isNotEmpty();
    }
};

enum State : int
{
    idle = 0,
    running = 1,
    upToDate = 2,
    newer = 3,
    failed = 4
};

using Version = std::array<int, 3>;

// "1.2.3", with one leading "v" or "V" and blanks around it allowed; three pieces
// of 1 to 9 ASCII digits each, nothing else.
std::optional<Version> parseVersion (const juce::String& text);

class Service : public juce::Thread
{
public:
    // How much and how long the fetch may take; tests shorten the time.
    struct Limits
    {
        int maxBodyBytes = 16384;
        int timeoutMs = 4000;
    };

    explicit Service (const ProductConfig& configToUse);
    Service (const ProductConfig& configToUse, Limits limitsToUse);
    // Cancels a fetch in progress, so that the thread ends within the wait.
    ~Service() override;

    // Moves the state from idle to running and starts the thread; an incomplete
    // configuration moves it to failed without a thread. Does nothing unless idle.
    void start();

    // The thread's body. The thread has a fixed stack size and takes no
    // asynchronous signals: those go to the process's other threads.
    void run() override;

    const ProductConfig config;
    std::atomic<int> state { idle };
    // Written before the state becomes newer and never again.
    juce::String latestVersion;

private:
    enum class Fetch
    {
        succeeded,
        failed,
        stopped
    };
    Fetch fetch (juce::MemoryBlock& body);
    void cancelFetch();

    const Limits limits;
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Service)
};

// The product's service from the process-wide registry, made from this
// configuration on the first call; later calls ignore their configuration.
Service* serviceFor (const ProductConfig& config);
} // namespace KavrinUpdate
