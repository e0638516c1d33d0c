#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class TheOrvaneAudioProcessor;

// A full-window layer that dims the panels and shows a small card: title and
// tagline, credits, the maker's links, the rights notice, the version (with the
// newer version once the update check found one), CLOSE and the tooltip switch.
// Its texts are painted; transparent buttons over them take the clicks.
class AboutOverlay : public juce::Component
{
public:
    static const juce::String kTitleLine;
    static const juce::String kTaglineLine;
    static const juce::String kCreditLine;
    static const juce::String kKavrinAudioLine;
    static const juce::String kCopyrightLine;
    static constexpr int kCardWidth = 340;
    static constexpr int kCardHeight = 268;

    // The maker's web host and support address as shown; empty when the build names none.
    static juce::String websiteLine();
    static juce::String supportLine();

    explicit AboutOverlay (TheOrvaneAudioProcessor& processor);
    ~AboutOverlay() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void showUpdateAvailable (const juce::String& latestVersion, const juce::String& releaseNotesUrl);

    // Letters one space apart, words two spaces apart.
    static juce::String letterSpaced (const juce::String& text);

    // A release over the backdrop: a click outside the card closes the overlay.
    void backdropReleased (juce::Point<int> position);

    std::function<void()> onClose;
    TheOrvaneAudioProcessor& processorRef;

    // The backdrop remembers where the pointer let go, so that the click is
    // placed from its own event rather than from wherever the desktop pointer is.
    class BackdropButton : public juce::TextButton
    {
    public:
        void mouseUp (const juce::MouseEvent& e) override;
        std::optional<juce::Point<int>> lastRelease;
    };

    BackdropButton backdropButton;
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton websiteLinkButton;
    juce::TextButton userGuideLinkButton;
    juce::TextButton supportLinkButton;
    juce::ToggleButton tooltipsToggle { "Show tooltips" };
    juce::TextButton updateButton;
    bool updateAvailable = false;
    juce::String latestVersionText;
    juce::String updateUrl;
    juce::Rectangle<int> cardBounds;
    // Repaints asked for by showUpdateAvailable (for tests).
    int updateRepaints = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
