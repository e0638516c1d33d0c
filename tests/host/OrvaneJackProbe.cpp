// A small JACK client that plays a known stereo signal into another client's audio
// inputs and records what comes back from its outputs, then checks the recording.
//
//   orvane_jack_probe <client> <in-port-1> <in-port-2> <out-port-1> <out-port-2> <seconds> [same|changed]
//
// With the plug-in at its default state, or bypassed, the recording must be the signal
// itself, sample for sample, only delayed ("same", the default): JACK moves floats
// without touching them, so any difference is the plug-in's. With "changed" the
// plug-in is expected to process: the recording must differ from the signal. The delay is what the graph adds (the probe both
// feeds and reads the plug-in, so its reading lags by whole periods) and must be a
// whole number of periods. Exit code 0 means every check passed.
#include "HostVerdicts.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using HostChecks::check;
using HostChecks::failures;

namespace
{
constexpr int kChannels = 2;

struct Probe
{
    jack_port_t* sendPorts[kChannels] {};
    jack_port_t* returnPorts[kChannels] {};
    std::vector<float> signal[kChannels];
    std::vector<float> recording[kChannels];
    std::size_t length = 0;   // frames of signal, and of recording
    std::size_t position = 0; // audio thread only
    std::atomic<bool> playing { false };
    std::atomic<bool> finished { false };
};

// White noise within ±0.5 from a fixed seed per channel, so a swap of the channels shows.
void makeSignal (std::vector<float>& out, std::size_t length, std::uint32_t seed)
{
    out.resize (length);
    std::uint32_t state = seed;
    for (auto& x : out)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x = (float) (state >> 8) / (float) (1u << 24) - 0.5f;
    }
}

int process (jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    const bool playing = probe.playing.load (std::memory_order_acquire);

    for (int ch = 0; ch < kChannels; ++ch)
    {
        auto* send = static_cast<float*> (jack_port_get_buffer (probe.sendPorts[ch], frames));
        const auto* back = static_cast<const float*> (jack_port_get_buffer (probe.returnPorts[ch], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const std::size_t at = probe.position + i;
            const bool inside = playing && at < probe.length;
            send[i] = inside ? probe.signal[ch][at] : 0.0f;
            if (inside)
                probe.recording[ch][at] = back[i];
        }
    }

    if (playing)
    {
        probe.position += frames;
        if (probe.position >= probe.length)
            probe.finished.store (true, std::memory_order_release);
    }
    return 0;
}

bool waitFor (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 7 && ! (argc == 8 && (std::string (argv[7]) == "same" || std::string (argv[7]) == "changed")))
    {
        std::fprintf (stderr,
                      "usage: orvane_jack_probe <client> <in-1> <in-2> <out-1> <out-2> <seconds> [same|changed]\n");
        return 2;
    }
    const bool expectSame = argc == 7 || std::string (argv[7]) == "same";

    const std::string target (argv[1]);
    const std::string targetInputs[kChannels] = { target + ":" + argv[2], target + ":" + argv[3] };
    const std::string targetOutputs[kChannels] = { target + ":" + argv[4], target + ":" + argv[5] };
    const double seconds = std::atof (argv[6]);

    jack_status_t status {};
    jack_client_t* client = jack_client_open ("orvane_probe", JackNoStartServer, &status);
    check (client != nullptr, "probe connects to the JACK server");
    if (client == nullptr)
        return 1;

    Probe probe;
    const auto rate = jack_get_sample_rate (client);
    const auto period = jack_get_buffer_size (client);
    probe.length = (std::size_t) (seconds * rate);
    for (int ch = 0; ch < kChannels; ++ch)
    {
        makeSignal (probe.signal[ch], probe.length, 0x9e3779b9u + 7919u * (std::uint32_t) ch);
        probe.recording[ch].assign (probe.length, 0.0f);
        const auto n = std::to_string (ch + 1);
        probe.sendPorts[ch] = jack_port_register (client, ("send_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                  JackPortIsOutput, 0);
        probe.returnPorts[ch] = jack_port_register (client, ("return_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                    JackPortIsInput, 0);
    }

    jack_set_process_callback (client, process, &probe);
    check (jack_activate (client) == 0, "probe activates");

    // The plug-in's ports appear once its host has instantiated and activated it.
    const bool portsFound = waitFor (
        [&]
        {
            for (int ch = 0; ch < kChannels; ++ch)
                if (jack_port_by_name (client, targetInputs[ch].c_str()) == nullptr
                    || jack_port_by_name (client, targetOutputs[ch].c_str()) == nullptr)
                    return false;
            return true;
        },
        20.0);
    check (portsFound, "the host's ports appear: " + targetInputs[0] + " ... " + targetOutputs[1]);
    if (! portsFound)
    {
        jack_client_close (client);
        return 1;
    }

    // The ports exist a moment before their client is active and can be connected.
    const auto connect = [client] (const char* from, const char* to)
    {
        const int result = jack_connect (client, from, to);
        return result == 0 || result == EEXIST;
    };
    const bool connected = waitFor (
        [&]
        {
            bool all = true;
            for (int ch = 0; ch < kChannels; ++ch)
            {
                all = connect (jack_port_name (probe.sendPorts[ch]), targetInputs[ch].c_str()) && all;
                all = connect (targetOutputs[ch].c_str(), jack_port_name (probe.returnPorts[ch])) && all;
            }
            return all;
        },
        20.0);
    check (connected, "probe is wired to the host's main inputs and outputs");

    // A few periods for the new connections to take effect before the signal starts.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    probe.playing.store (true, std::memory_order_release);
    const bool done = waitFor ([&] { return probe.finished.load (std::memory_order_acquire); }, seconds * 4.0 + 10.0);
    check (done, "the signal played through");
    jack_deactivate (client);
    jack_client_close (client);
    if (! done || ! connected)
        return 1;

    // The delay is where the recording first turns non-zero (the signal's first sample is not zero).
    std::size_t delay[kChannels] {};
    for (int ch = 0; ch < kChannels; ++ch)
    {
        const auto& rec = probe.recording[ch];
        const auto& sig = probe.signal[ch];
        std::size_t first = 0;
        while (first < rec.size() && rec[first] == 0.0f)
            ++first;
        delay[ch] = first;

        bool finite = true;
        float peak = 0.0f;
        std::size_t mismatches = 0, firstMismatch = 0;
        for (std::size_t i = 0; i < rec.size(); ++i)
        {
            finite = finite && std::isfinite (rec[i]);
            peak = std::max (peak, std::abs (rec[i]));
            const float expected = i >= first ? sig[i - first] : 0.0f;
            if (rec[i] != expected && mismatches++ == 0)
                firstMismatch = i;
        }

        const auto name = "channel " + std::to_string (ch + 1);
        check (finite, name + ": output is finite");
        check (peak > 0.1f, name + ": output is not silent (peak " + std::to_string (peak) + ")");
        check (first + rate / 2 < rec.size(),
               name + ": at least half a second came back (delay " + std::to_string (first) + " frames)");
        if (expectSame)
            check (mismatches == 0, name + ": output is the input delayed by " + std::to_string (first)
                                        + " frames, sample for sample (" + std::to_string (mismatches)
                                        + " differ, first at " + std::to_string (firstMismatch) + ")");
        else
            check (mismatches > rec.size() / 2, name
                                                    + ": the plug-in processes: most of the output differs from the "
                                                      "input delayed by "
                                                    + std::to_string (first) + " frames (" + std::to_string (mismatches)
                                                    + " differ)");
    }

    check (delay[0] == delay[1], "both channels come back with the same delay");
    check (delay[0] % period == 0 && delay[0] <= 4 * (std::size_t) period,
           "the delay is whole periods of " + std::to_string (period) + " frames, at most four");
    return failures == 0 ? 0 : 1;
}
