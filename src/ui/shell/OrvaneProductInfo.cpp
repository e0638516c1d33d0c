/*
 * Turns two build-time strings into the host and mail address, builds https addresses on that host
 * and passes links to a replaceable opener.
 */
#include "ui/shell/OrvaneProductInfo.h"

#ifndef ORVANE_MAKER_WEB_HOST
#define ORVANE_MAKER_WEB_HOST ""
#endif
#ifndef ORVANE_SUPPORT_EMAIL
#define ORVANE_SUPPORT_EMAIL ""
#endif

namespace OrvaneProductInfo
{
juce::String makerWebHost() { return juce::String::fromUTF8 (ORVANE_MAKER_WEB_HOST).trim(); }

juce::String supportEmail() { return juce::String::fromUTF8 (ORVANE_SUPPORT_EMAIL).trim(); }

juce::String webAddress (const juce::String& path)
{
    const auto host = makerWebHost();
    // Nothing is put between host and path, so the path brings its own leading slash.
    return host.isEmpty() ? juce::String() : "https://" + host + path;
}

std::function<void (const juce::String&)>& linkOpener()
{
    static std::function<void (const juce::String&)> opener = [] (const juce::String& address)
    { juce::URL (address).launchInDefaultBrowser(); };
    return opener;
}

void openLink (const juce::String& address)
{
    // A replaced opener may be empty, and calling an empty std::function throws.
    if (address.isNotEmpty() && linkOpener())
        linkOpener() (address);
}
} // namespace OrvaneProductInfo
