#pragma once

#include "HostVerdicts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <iostream>
#include <map>
#include <pthread.h>
#include <unistd.h>

// What the host programs on the framework share: the checks' verdicts (with texts of
// the framework), and parameter settings by name.
namespace HostChecks
{
// A broken pipe still ends the host as it would without this, but first prints which
// thread's write met it, with that thread's stack: under a heavily loaded display
// host checks have now and then died of one, and the runs could not be repeated.
inline void reportBrokenPipes()
{
    void* warmUp[1];
    backtrace (warmUp, 1); // the first call loads the unwinder, which may allocate

    struct sigaction action = {};
    action.sa_handler = [] (int)
    {
        char name[32] = {};
        pthread_getname_np (pthread_self(), name, sizeof (name));
        static const char header[] = "SIGPIPE on thread: ";
        [[maybe_unused]] auto written = write (STDERR_FILENO, header, sizeof (header) - 1);
        written = write (STDERR_FILENO, name, std::strlen (name));
        written = write (STDERR_FILENO, "\n", 1);
        void* frames[64];
        backtrace_symbols_fd (frames, backtrace (frames, 64), STDERR_FILENO);
        // With the default action back, the signal raised again ends the process
        // as soon as the handler returns.
        signal (SIGPIPE, SIG_DFL);
        raise (SIGPIPE);
    };
    sigemptyset (&action.sa_mask);
    sigaction (SIGPIPE, &action, nullptr);
}

inline void check (bool condition, const juce::String& what) { check (condition, what.toStdString()); }
inline void check (bool condition, const char* what) { check (condition, std::string (what)); }

// Sets the instance's parameters by name: switches and choices as exact normalised
// values ("#v", on which both formats agree), continuous values as text in their own
// units. Checks that every name was found.
inline void applyTargets (juce::AudioPluginInstance& instance, const std::map<juce::String, juce::String>& targets,
                          const juce::String& what)
{
    int applied = 0;
    for (auto* p : instance.getParameters())
    {
        const auto it = targets.find (p->getName (128));
        if (it == targets.end())
            continue;
        const auto& text = it->second;
        p->setValue (text.startsWith ("#") ? text.substring (1).getFloatValue() : p->getValueForText (text));
        ++applied;
    }
    check (applied == (int) targets.size(), what + " applied (" + juce::String (applied) + " of "
                                                + juce::String ((int) targets.size()) + " parameters)");
}
} // namespace HostChecks
