#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the editor says about the product and where its links lead. The maker's
// web host and support address are build settings (ORVANE_MAKER_WEB_HOST and
// ORVANE_SUPPORT_EMAIL); left empty, as by default, no link opens anything and the
// update check never makes a request.
namespace OrvaneProductInfo
{
inline const juce::String kVersionText { "1.0.4" };
inline const juce::String kProductId { "the-orvane" };

juce::String makerWebHost();
juce::String supportEmail();

// "https://" + host + path, or empty while no host is set.
juce::String webAddress (const juce::String& path);

// Every link the editor opens goes through here: only addresses built from the
// settings above, never text that came from outside. An empty address opens nothing.
void openLink (const juce::String& address);

// What openLink does; the default launches the system's browser or mail program.
// Tests put a recorder here.
std::function<void (const juce::String&)>& linkOpener();
} // namespace OrvaneProductInfo
