#include "ui/shell/KavrinUpdateService.h"

#include "ui/shell/BoundedJsonReader.h"

#include <map>

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <pthread.h>
#endif

namespace KavrinUpdate
{
namespace
{
struct Registry
{
    juce::CriticalSection lock;
    std::map<juce::String, std::unique_ptr<Service>> services;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Reads are taken in slices this small, so that the clock and a request to stop
// are looked at often, whatever pace the server keeps.
constexpr int kReadSliceBytes = 512;

// The manifest is one flat object; deeper nesting is refused while it is read.
constexpr int kMaxJsonDepth = 32;

// Enough for the network library and its TLS handshake with room to spare, and
// the same in every process, whatever the system gives new threads by default.
constexpr size_t kThreadStackBytes = 1024 * 1024;

// On these systems the framework's network code waits in select() and, when a
// signal handler interrupts the wait, loops without calling the network library
// again: a single signal (a host's SIGCHLD, say) would keep the fetch spinning past
// every time limit. Signals meant for the whole process are taken by the host's
// other threads instead. Faults this thread raises itself stay deliverable, so a
// host's crash handler still sees them.
void blockAsynchronousSignals()
{
#if JUCE_LINUX || JUCE_BSD
    sigset_t signals;
    sigfillset (&signals);
    for (const int fault : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT })
        sigdelset (&signals, fault);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
#endif
}
} // namespace

std::optional<Version> parseVersion (const juce::String& text)
{
    auto trimmed = text.trim();
    if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
        trimmed = trimmed.substring (1);
    if (trimmed.isEmpty())
        return std::nullopt;

    juce::StringArray pieces;
    pieces.addTokens (trimmed, ".", {});
    if (pieces.size() != 3)
        return std::nullopt;

    Version version {};
    for (int i = 0; i < 3; ++i)
    {
        const auto& piece = pieces[i];
        if (piece.isEmpty() || piece.length() > 9 || ! piece.containsOnly ("0123456789"))
            return std::nullopt;
        version[(size_t) i] = piece.getIntValue();
    }
    return version;
}

Service::Service (const ProductConfig& configToUse)
    : Service (configToUse, Limits {})
{
}

Service::Service (const ProductConfig& configToUse, Limits limitsToUse)
    : juce::Thread ("KavrinUpdateCheck:" + configToUse.productId, kThreadStackBytes)
    , config (configToUse)
    , limits (limitsToUse)
{
}

Service::~Service()
{
    signalThreadShouldExit();
    cancelFetch();
    stopThread (2000);
}

void Service::start()
{
    if (! config.isComplete())
    {
        auto expected = (int) idle;
        state.compare_exchange_strong (expected, failed);
        return;
    }

    auto expected = (int) idle;
    if (state.compare_exchange_strong (expected, running))
        startThread (juce::Thread::Priority::low);
}

void Service::cancelFetch()
{
    const juce::ScopedLock sl (streamLock);
    cancelled = true;
    if (activeStream != nullptr)
        activeStream->cancel();
}

Service::Fetch Service::fetch (juce::MemoryBlock& body)
{
    juce::WebInputStream stream (juce::URL (config.manifestUrl), false);
    // A redirect could lead to another host or away from a secure address, so none
    // is followed: the manifest is served at its own address or not at all.
    stream.withConnectionTimeout (limits.timeoutMs).withNumRedirectsToFollow (0);
    {
        const juce::ScopedLock sl (streamLock);
        if (cancelled)
            return Fetch::stopped;
        activeStream = &stream;
    }
    // The stream leaves the reach of cancelFetch before it goes.
    const auto forget = [this]
    {
        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
    };

    const auto isRedirect = [&stream] { return stream.getStatusCode() >= 300 && stream.getStatusCode() < 400; };
    if (! stream.connect (nullptr) || stream.isError() || isRedirect() || threadShouldExit())
    {
        forget();
        return threadShouldExit() ? Fetch::stopped : Fetch::failed;
    }

    const auto started = juce::Time::getMillisecondCounter();
    char slice[kReadSliceBytes];
    auto result = Fetch::succeeded;
    for (;;)
    {
        if ((int) body.getSize() >= limits.maxBodyBytes)
            break;
        if (threadShouldExit())
        {
            result = Fetch::stopped;
            break;
        }
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32) limits.timeoutMs)
        {
            result = Fetch::failed;
            break;
        }
        const auto wanted = juce::jmin (limits.maxBodyBytes - (int) body.getSize(), kReadSliceBytes);
        const auto got = stream.read (slice, wanted);
        if (got > 0)
        {
            body.append (slice, (size_t) got);
            continue;
        }
        if (body.isEmpty() || stream.isError())
            result = Fetch::failed;
        break;
    }
    forget();
    return threadShouldExit() ? Fetch::stopped : result;
}

void Service::run()
{
    blockAsynchronousSignals();

    juce::MemoryBlock body;
    const auto fetched = fetch (body);
    if (fetched == Fetch::stopped)
        return; // told to stop: the state stays running
    if (fetched == Fetch::failed)
    {
        state = failed;
        return;
    }

    // Text that is not UTF-8 cannot hold the product's name; it reads as nothing.
    const auto text = juce::CharPointer_UTF8::isValidString (static_cast<const char*> (body.getData()),
                                                             (int) body.getSize())
                          ? juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize())
                          : juce::String();

    std::optional<Version> manifestVersion;
    if (text.isNotEmpty() && config.productId.isNotEmpty())
    {
        const auto manifest = BoundedJsonReader::parse (text, kMaxJsonDepth);
        if (auto* object = manifest.getDynamicObject())
        {
            const auto& product = object->getProperty ("product");
            const auto& latest = object->getProperty ("latestStable");
            if (object->hasProperty ("product") && object->hasProperty ("latestStable") && product.isString()
                && product.toString() == config.productId && latest.isString())
                manifestVersion = parseVersion (latest.toString());
        }
    }

    const auto currentVersion = parseVersion (config.currentVersion);
    if (! manifestVersion || ! currentVersion)
    {
        state = failed;
        return;
    }

    if (*manifestVersion > *currentVersion)
    {
        latestVersion = juce::String ((*manifestVersion)[0]) + "." + juce::String ((*manifestVersion)[1]) + "."
                        + juce::String ((*manifestVersion)[2]);
        state = newer;
    }
    else
    {
        state = upToDate;
    }
}

Service* serviceFor (const ProductConfig& config)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    auto& slot = r.services[config.productId];
    if (slot == nullptr)
        slot = std::make_unique<Service> (config);
    return slot.get();
}
} // namespace KavrinUpdate
