#include <gtest/gtest.h>

#include "ui/shell/KavrinUpdateService.h"

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <functional>

using namespace KavrinUpdate;

namespace
{
// A one-shot HTTP server on 127.0.0.1 that answers the first request as a test
// tells it: a whole body, a body that stalls, drips or never ends, or no answer.
class LocalServer : private juce::Thread
{
public:
    using Behaviour = std::function<void (juce::StreamingSocket&, LocalServer&)>;

    explicit LocalServer (Behaviour b, const juce::String& address = "127.0.0.1")
        : juce::Thread ("test HTTP server")
        , behaviour (std::move (b))
        , host (address)
    {
        listening = listener.createListener (0, host);
        startThread();
    }

    ~LocalServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (4000);
    }

    bool isListening() const { return listening; }
    juce::String url (const juce::String& path = "/updates/the-orvane.json") const
    {
        return "http://" + host + ":" + juce::String (listener.getBoundPort()) + path;
    }
    bool stopping() const { return threadShouldExit(); }
    // Whether a request came in and was answered.
    bool served() const { return answered.load(); }

    // A write after the client hung up must fail, not raise a signal that ends the test process.
    static int sendBytes (juce::StreamingSocket& s, const void* data, size_t size)
    {
        return (int) ::send (s.getRawSocketHandle(), data, size, MSG_NOSIGNAL);
    }
    static void send (juce::StreamingSocket& s, const juce::String& text)
    {
        sendBytes (s, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    static void sendBytes (juce::StreamingSocket& s, const juce::MemoryBlock& bytes)
    {
        sendBytes (s, bytes.getData(), bytes.getSize());
    }
    static juce::String headers (juce::int64 length)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
               + (length >= 0 ? "Content-Length: " + juce::String (length) + "\r\n" : juce::String())
               + "Connection: close\r\n\r\n";
    }

    // Answers with this body in one piece.
    static Behaviour answer (const juce::String& body)
    {
        return [body] (juce::StreamingSocket& s, LocalServer&)
        { send (s, headers ((juce::int64) body.getNumBytesAsUTF8()) + body); };
    }

private:
    void run() override
    {
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr || threadShouldExit())
            return;
        // Takes the request up to its blank line.
        juce::String request;
        char c;
        while (! request.endsWith ("\r\n\r\n") && client->waitUntilReady (true, 2000) == 1
               && client->read (&c, 1, false) == 1)
            request += c;
        answered = true;
        behaviour (*client, *this);
        // Keeps the connection until the client is done or the test ends.
        while (! threadShouldExit() && client->waitUntilReady (true, 20) >= 0 && client->isConnected())
        {
            if (client->waitUntilReady (true, 0) == 1 && client->read (&c, 1, false) <= 0)
                break;
        }
    }

    Behaviour behaviour;
    const juce::String host;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<bool> answered { false };
};

// A product identifier of its own for every service a test makes, so that the
// process-wide registry never hands a test another test's service.
juce::String freshProductId()
{
    static int counter = 0;
    return "test-product-" + juce::String (++counter);
}

ProductConfig configFor (const juce::String& manifestUrl, const juce::String& productId = "the-orvane")
{
    return { productId, manifestUrl, "https://example.invalid/the-orvane-release-notes.html", "1.0.4" };
}

// Runs a service to its end (or the deadline) and returns its last state.
int runToEnd (Service& service, int deadlineMs = 8000)
{
    service.start();
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;
    while (service.state.load() == running && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (5);
    return service.state.load();
}

juce::String manifest (const juce::String& latestStable, const juce::String& product = "the-orvane")
{
    return "{\"product\": \"" + product + "\", \"latestStable\": " + latestStable + "}";
}

// Short limits keep the time-out cases quick; the lengths are the service's own.
constexpr Service::Limits kQuick { 16384, 1000 };
} // namespace

TEST (KavrinUpdateVersion, ParsesThreeShortDecimalPiecesWithAnOptionalV)
{
    const std::pair<const char*, std::optional<Version>> cases[] = {
        { "1.0.4", Version { 1, 0, 4 } },
        { "v1.0.5", Version { 1, 0, 5 } },
        { "V2.10.0", Version { 2, 10, 0 } },
        { "  1.0.10 ", Version { 1, 0, 10 } },
        { "01.0.5", Version { 1, 0, 5 } },
        { "999999999.0.0", Version { 999999999, 0, 0 } },
        { "vv1.0.5", std::nullopt },
        { "1.0", std::nullopt },
        { "1.0.4.5", std::nullopt },
        { "1..4", std::nullopt },
        { "1.0.", std::nullopt },
        { "1.0.4-beta", std::nullopt },
        { "1.0.a", std::nullopt },
        { "-1.0.0", std::nullopt },
        { "9999999999.0.0", std::nullopt },
        { "+1.0.0", std::nullopt },
        { "", std::nullopt },
        { "v", std::nullopt },
        { "1. 0.4", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseVersion (text), expected) << '"' << text << '"';
}

TEST (KavrinUpdateRegistry, OneServicePerProductAndALaterConfigurationIsIgnored)
{
    const auto id = freshProductId();
    auto* first = serviceFor ({ id, "http://127.0.0.1:1/a.json", "https://example.invalid/notes", "1.0.4" });
    auto* second = serviceFor ({ id, "http://127.0.0.1:1/b.json", "https://example.invalid/other", "2.0.0" });
    EXPECT_EQ (first, second);
    EXPECT_EQ (first->config.manifestUrl, "http://127.0.0.1:1/a.json");
    EXPECT_EQ (first->getThreadName(), "KavrinUpdateCheck:" + id);
    EXPECT_NE (serviceFor ({ freshProductId(), "x", "y", "1.0.4" }), first);
}

TEST (KavrinUpdateService, AnIncompleteConfigurationFailsWithoutAThreadAndStartsOnlyFromIdle)
{
    for (auto config : { ProductConfig { "p", "", "r", "1.0.4" }, ProductConfig { "p", "m", "r", "" } })
    {
        Service service (config, kQuick);
        service.start();
        EXPECT_EQ (service.state.load(), failed);
        EXPECT_FALSE (service.isThreadRunning());
    }

    // Started twice: the second start finds it no longer idle and does nothing.
    LocalServer server (LocalServer::answer (manifest ("\"1.0.5\"")));
    Service service (configFor (server.url()), kQuick);
    EXPECT_EQ (runToEnd (service), newer);
    service.start();
    EXPECT_EQ (service.state.load(), newer);
}

TEST (KavrinUpdateService, ManifestsEndInTheirStates)
{
    juce::String huge = "{\"product\": \"the-orvane\", \"latestStable\": \"1.0.5\", \"notes\": \"";
    while (huge.length() < 20000)
        huge << "0123456789";
    huge << "\"}";
    const juce::String deep = juce::String::repeatedString ("[", 16000) + juce::String::repeatedString ("]", 16000);
    // Sixteen kilobytes whose brackets hide from a scan that knows only double-quoted
    // strings: behind a single-quoted string holding a double quote, and behind a
    // minus sign that the framework's reader takes with the quote after it as a number.
    const auto brackets = juce::String::repeatedString ("[", 16380);
    const auto behindSingleQuotes = "['\"'," + brackets.substring (1);
    const auto behindAMinus = "[-\"," + brackets;

    struct Case
    {
        const char* name;
        juce::String body;
        int state;
        const char* latest;
    };
    const Case cases[] = {
        { "newer", manifest ("\"1.0.5\""), newer, "1.0.5" },
        { "same", manifest ("\"1.0.4\""), upToDate, "" },
        { "older", manifest ("\"0.9.9\""), upToDate, "" },
        { "numeric pieces", manifest ("\"1.0.10\""), newer, "1.0.10" },
        { "leading zero", manifest ("\"01.0.5\""), newer, "1.0.5" },
        { "older with a leading zero", manifest ("\"01.0.0\""), upToDate, "" },
        { "with a v and blanks", manifest ("\" v1.1.0 \""), newer, "1.1.0" },
        { "four pieces", manifest ("\"1.0.4.5\""), failed, "" },
        { "ten digits", manifest ("\"9999999999.0.0\""), failed, "" },
        { "negative", manifest ("\"-1.0.0\""), failed, "" },
        { "a number", manifest ("1.5"), failed, "" },
        { "other product", manifest ("\"9.0.0\"", "another-product"), failed, "" },
        { "no version", "{\"product\": \"the-orvane\"}", failed, "" },
        { "array", "[\"the-orvane\", \"1.0.5\"]", failed, "" },
        { "not JSON", "<html>hello</html>", failed, "" },
        { "cut at 16384 bytes", huge, failed, "" },
        { "deeply nested", deep, failed, "" },
        { "nested behind a single-quoted string", behindSingleQuotes, failed, "" },
        { "nested behind a minus sign", behindAMinus, failed, "" },
    };
    for (const auto& c : cases)
    {
        LocalServer server (LocalServer::answer (c.body));
        ASSERT_TRUE (server.isListening());
        Service service (configFor (server.url()), kQuick);
        EXPECT_EQ (runToEnd (service), c.state) << c.name;
        EXPECT_EQ (service.latestVersion, c.latest) << c.name;
    }
}

TEST (KavrinUpdateService, BadBytesAndAnEmptyBodyFail)
{
    juce::MemoryBlock invalidUtf8;
    const auto valid = manifest ("\"1.0.5\"");
    invalidUtf8.append (valid.toRawUTF8(), 10);
    const unsigned char bad[] = { 0xc0, 0xbc, 0xed, 0xa0, 0x80, 0xff };
    invalidUtf8.append (bad, sizeof (bad));
    invalidUtf8.append (valid.toRawUTF8() + 10, valid.getNumBytesAsUTF8() - 10);

    for (const auto& bytes : { invalidUtf8, juce::MemoryBlock() })
    {
        LocalServer server (
            [bytes] (juce::StreamingSocket& s, LocalServer&)
            {
                LocalServer::send (s, LocalServer::headers ((juce::int64) bytes.getSize()));
                LocalServer::sendBytes (s, bytes);
            });
        Service service (configFor (server.url()), kQuick);
        EXPECT_EQ (runToEnd (service), failed) << bytes.getSize();
    }
}

TEST (KavrinUpdateService, StallsDripsAndEndlessBodiesFailWithinTheirLimits)
{
    const LocalServer::Behaviour behaviours[] = {
        // A few bytes, then nothing.
        [] (juce::StreamingSocket& s, LocalServer& server)
        {
            LocalServer::send (s, LocalServer::headers (-1) + "{\"prod");
            while (! server.stopping())
                juce::Thread::sleep (10);
        },
        // One byte every 300 ms, for ever.
        [] (juce::StreamingSocket& s, LocalServer& server)
        {
            LocalServer::send (s, LocalServer::headers (-1));
            while (! server.stopping() && s.isConnected())
            {
                LocalServer::send (s, " ");
                juce::Thread::sleep (300);
            }
        },
        // No answer at all.
        [] (juce::StreamingSocket&, LocalServer& server)
        {
            while (! server.stopping())
                juce::Thread::sleep (10);
        },
        // An endless body of blanks: read up to the cap, which never parses.
        [] (juce::StreamingSocket& s, LocalServer& server)
        {
            LocalServer::send (s, LocalServer::headers (-1));
            const auto blanks = juce::String::repeatedString (" ", 1000);
            while (! server.stopping() && LocalServer::sendBytes (s, blanks.toRawUTF8(), 1000) == 1000) {}
        },
    };
    int index = 0;
    for (const auto& behaviour : behaviours)
    {
        LocalServer server (behaviour);
        Service service (configFor (server.url()), kQuick);
        // Failing takes the time-out plus at most one short read (the stream's
        // own slow-transfer limit ends reads that crawl).
        EXPECT_EQ (runToEnd (service, 6000), failed) << "case " << index++;
    }
}

TEST (KavrinUpdateService, DestroyingAServiceWhoseServerNeverAnswersEndsItsThreadAtOnce)
{
    LocalServer server (
        [] (juce::StreamingSocket&, LocalServer& srv)
        {
            while (! srv.stopping())
                juce::Thread::sleep (10);
        });
    auto service = std::make_unique<Service> (configFor (server.url())); // the full 4000 ms limits
    service->start();
    juce::Thread::sleep (200);
    ASSERT_EQ (service->state.load(), running);

    // The destructor cancels the fetch, so the thread ends by itself well inside
    // the 2000 ms wait after which it would be killed.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    service.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1500.0);
}

TEST (KavrinUpdateService, FileAddressesWork)
{
    auto file = juce::File::createTempFile (".json");
    file.replaceWithText (manifest ("\"2.0.0\""));
    Service service (configFor (juce::URL (file).toString (false)), kQuick);
    EXPECT_EQ (runToEnd (service), newer);
    EXPECT_EQ (service.latestVersion, "2.0.0");
    file.deleteFile();
}

TEST (KavrinUpdateService, RedirectsAreNotFollowedAndFailTheCheck)
{
    // Each redirect's own body is a manifest too, and so is its target's: neither
    // may count. The targets are another address and another port of the same one.
    const std::pair<int, const char*> cases[] = { { 302, "127.0.0.2" }, { 301, "127.0.0.1" }, { 307, "127.0.0.2" } };
    const auto body = manifest ("\"9.0.0\"");
    for (const auto& [status, targetAddress] : cases)
    {
        LocalServer target (LocalServer::answer (body), targetAddress);
        ASSERT_TRUE (target.isListening()) << targetAddress;
        const auto location = target.url();
        LocalServer server (
            [status = status, location, body] (juce::StreamingSocket& s, LocalServer&)
            {
                LocalServer::send (s, "HTTP/1.1 " + juce::String (status) + " Moved\r\nLocation: " + location
                                          + "\r\nContent-Type: application/json\r\nContent-Length: "
                                          + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n"
                                          + body);
            });
        Service service (configFor (server.url()), kQuick);
        EXPECT_EQ (runToEnd (service), failed) << status << " to " << location;
        EXPECT_EQ (service.latestVersion, "") << status;
        EXPECT_FALSE (target.served()) << status;
    }
}

namespace
{
void ignoreSignal (int) {}
} // namespace

TEST (KavrinUpdateService, SignalsOnTheCheckThreadDoNotKeepItFromFailingInTime)
{
    // A handled signal, as a host that starts child processes gets SIGCHLD.
    struct sigaction quiet = {}, previous = {};
    quiet.sa_handler = ignoreSignal;
    sigemptyset (&quiet.sa_mask);
    ASSERT_EQ (sigaction (SIGUSR1, &quiet, &previous), 0);

    LocalServer server (
        [] (juce::StreamingSocket&, LocalServer& srv)
        {
            while (! srv.stopping())
                juce::Thread::sleep (10);
        });
    Service service (configFor (server.url()), kQuick);
    service.start();
    // Signals while the fetch waits for an answer that never comes, well before
    // the time limit ends the thread.
    for (int i = 0; i < 5; ++i)
    {
        juce::Thread::sleep (50);
        ASSERT_EQ (service.state.load(), running);
        pthread_kill ((pthread_t) service.getThreadId(), SIGUSR1);
    }

    const auto until = juce::Time::getMillisecondCounter() + 6000;
    while (service.state.load() == running && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (5);
    EXPECT_EQ (service.state.load(), failed);

    sigaction (SIGUSR1, &previous, nullptr);
}
