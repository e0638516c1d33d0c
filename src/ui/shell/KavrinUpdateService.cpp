#include "ui/shell/KavrinUpdateService.h"

#include <map>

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

// The manifest is one flat object. The framework's JSON reader recurses once per
// level, so a body of thousands of brackets is refused before it is parsed.
constexpr int kMaxJsonDepth = 32;

bool nestsTooDeeply (const juce::String& text)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxJsonDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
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
    : juce::Thread ("KavrinUpdateCheck:" + configToUse.productId)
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
    stream.withConnectionTimeout (limits.timeoutMs);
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

    if (! stream.connect (nullptr) || stream.isError() || threadShouldExit())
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
    if (text.isNotEmpty() && config.productId.isNotEmpty() && ! nestsTooDeeply (text))
    {
        const auto manifest = juce::JSON::parse (text);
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
