#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <map>

// What the host programs share: a check that prints its verdict and counts failures,
// and parameter settings by name.
namespace HostChecks
{
inline int failures = 0;

inline void check (bool condition, const juce::String& what)
{
    std::cout << (condition ? "ok   " : "FAIL ") << what << std::endl;
    if (! condition)
        ++failures;
}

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
