/*
 * Paints the about card over a dimmed window and lays transparent buttons on its text lines.
 * paint() and resized() both work down the card by taking rows from its top, so a changed row
 * height must be changed in both. The backdrop button fills the window behind the other controls,
 * and a click on it outside the card, like the close button, calls onClose; the overlay does not
 * hide itself. News of a newer version is stored by showUpdateAvailable() and read by paint() and
 * the update button.
 */
#include "ui/shell/AboutOverlay.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/OrvaneProductInfo.h"

#include <cmath>

const juce::String AboutOverlay::kTitleLine { "THE ORVANE" };
const juce::String AboutOverlay::kTaglineLine { "8-STAGE SPECTRAL MOTION PROCESSOR" };
const juce::String AboutOverlay::kCreditLine { "THE ORVANE DEVELOPERS" };
const juce::String AboutOverlay::kKavrinAudioLine { "KAVRIN AUDIO" };
// The escaped bytes are UTF-8, so they go through fromUTF8; the plain constructor of juce::String
// expects ASCII.
const juce::String AboutOverlay::kCopyrightLine { juce::String::fromUTF8 (
    "\xc2\xa9 2026 The Orvane developers \xc2\xb7 Free software under the GPL-3.0") };

namespace
{
const juce::String kDash = juce::String::fromUTF8 ("\xe2\x80\x94");

// Rows are taken from the top of an area, each no taller than what is left.
template <typename Value>
struct RowTaker
{
    juce::Rectangle<Value> area;

    // With 10 left, a request for 18 returns a row of 10 and later requests return empty rows, so
    // a card that is too short squeezes out its last rows.
    juce::Rectangle<Value> take (Value height)
    {
        const auto taken = juce::jmin (height, area.getHeight());
        return area.removeFromTop (taken);
    }
};
} // namespace

juce::String AboutOverlay::websiteLine() { return OrvaneProductInfo::makerWebHost(); }

juce::String AboutOverlay::supportLine() { return OrvaneProductInfo::supportEmail(); }

juce::String AboutOverlay::letterSpaced (const juce::String& text)
{
    // Spacing word by word keeps the word gaps wider than the letter gaps: "AB CD" becomes "A B"
    // and "C D", joined as "A B  C D".
    juce::StringArray words;
    words.addTokens (text, " ", {});
    juce::StringArray spacedWords;
    for (const auto& word : words)
    {
        juce::String spaced;
        for (int i = 0; i < word.length(); ++i)
            spaced << (i > 0 ? " " : "") << juce::String::charToString (word[i]);
        spacedWords.add (spaced);
    }
    return spacedWords.joinIntoString ("  ");
}

void AboutOverlay::BackdropButton::mouseUp (const juce::MouseEvent& e)
{
    // The button fills the overlay from its top-left corner, so this position can be compared with
    // cardBounds as it is.
    lastRelease = e.getPosition();
    // The base class runs onClick inside this call, so the position has to be stored before it. It
    // is cleared afterwards so that a later click by key does not reuse it.
    juce::TextButton::mouseUp (e);
    lastRelease.reset();
}

AboutOverlay::AboutOverlay (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    // A component with zero alpha is not drawn but still receives clicks, unlike one that is not
    // visible.
    backdropButton.setAlpha (0.0f);
    backdropButton.onClick = [this]
    {
        // A click made without a pointer event (keys, accessibility) falls back to
        // where the desktop's pointer is.
        const auto position = backdropButton.lastRelease.has_value()
                                  ? *backdropButton.lastRelease
                                  : getLocalPoint (nullptr, juce::Desktop::getMousePosition());
        backdropReleased (position);
    };
    // Added first, so the controls added after it lie on top and get their own clicks.
    addAndMakeVisible (backdropButton);

    closeButton.setColour (juce::TextButton::buttonColourId, OrvanePalette::raisedSurface);
    closeButton.setColour (juce::TextButton::textColourOffId, OrvanePalette::textMuted);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    closeButton.setTooltip ("Close");
    addAndMakeVisible (closeButton);

    updateButton.setAlpha (0.0f);
    updateButton.setEnabled (false);
    // Only the release-notes address of the build's own settings is ever opened.
    updateButton.onClick = [this] { OrvaneProductInfo::openLink (updateUrl); };
    // Stays hidden and disabled until showUpdateAvailable() runs. Its click handler reads
    // updateUrl at the time of the click, so a later address replaces an earlier one without
    // rewiring.
    addChildComponent (updateButton);

    // Without a web host or support address in the build, the links open nothing
    // and say nothing.
    const auto host = OrvaneProductInfo::makerWebHost();
    websiteLinkButton.setAlpha (0.0f);
    websiteLinkButton.onClick = [] { OrvaneProductInfo::openLink (OrvaneProductInfo::webAddress ("/")); };
    if (host.isNotEmpty())
        websiteLinkButton.setTooltip ("Open " + host + " in your browser");
    addAndMakeVisible (websiteLinkButton);

    userGuideLinkButton.setAlpha (0.0f);
    userGuideLinkButton.onClick = []
    { OrvaneProductInfo::openLink (OrvaneProductInfo::webAddress ("/the-orvane-user-guide.html")); };
    if (host.isNotEmpty())
        userGuideLinkButton.setTooltip ("Open The Orvane User Guide in your browser.");
    addAndMakeVisible (userGuideLinkButton);

    const auto support = supportLine();
    supportLinkButton.setAlpha (0.0f);
    // The address is captured by value because the handler outlives this constructor's local
    // variable.
    supportLinkButton.onClick = [support]
    {
        if (support.isNotEmpty())
            OrvaneProductInfo::openLink ("mailto:" + support);
    };
    if (support.isNotEmpty())
        supportLinkButton.setTooltip ("Email " + support);
    addAndMakeVisible (supportLinkButton);

    tooltipsToggle.setColour (juce::ToggleButton::textColourId, OrvanePalette::textMuted);
    tooltipsToggle.setColour (juce::ToggleButton::tickColourId, OrvanePalette::accent);
    tooltipsToggle.setColour (juce::ToggleButton::tickDisabledColourId, OrvanePalette::border);
    // The processor holds the setting; the toggle writes to it here and reads it back in
    // visibilityChanged().
    tooltipsToggle.onClick = [this] { processorRef.setTooltipsEnabled (tooltipsToggle.getToggleState()); };
    addAndMakeVisible (tooltipsToggle);

    setVisible (false);
}

AboutOverlay::~AboutOverlay() = default;

void AboutOverlay::visibilityChanged()
{
    // The setting may have changed while the overlay was hidden, so the tick is refreshed as it
    // appears. No notification is sent, as the value came from the processor and need not be
    // written back.
    if (isVisible())
        tooltipsToggle.setToggleState (processorRef.areTooltipsEnabled(), juce::dontSendNotification);
}

void AboutOverlay::backdropReleased (juce::Point<int> position)
{
    // The card is painted rather than being a component of its own, so clicks between its controls
    // land on the backdrop too and must not close the overlay.
    if (cardBounds.contains (position))
        return;
    if (onClose)
        onClose();
}

void AboutOverlay::showUpdateAvailable (const juce::String& latestVersion, const juce::String& releaseNotesUrl)
{
    // Repeated reports of the same version and address cost no repaint. The first report passes
    // even if both texts are empty, because updateAvailable is still false.
    if (updateAvailable && latestVersion == latestVersionText && releaseNotesUrl == updateUrl)
        return;

    updateAvailable = true;
    latestVersionText = latestVersion;
    updateUrl = releaseNotesUrl;
    updateButton.setEnabled (true);
    updateButton.setVisible (true);
    const auto host = OrvaneProductInfo::makerWebHost();
    updateButton.setTooltip ("A new version of The Orvane is available"
                             + (host.isEmpty() ? juce::String() : " " + kDash + " click to open " + host));
    ++updateRepaints;
    // Makes paint() redraw the version row with the new text; the button above it is transparent
    // and shows nothing itself.
    repaint();
}

void AboutOverlay::resized()
{
    backdropButton.setBounds (getLocalBounds());
    // Centred in the window. In one narrower than the card the offset turns negative: a width of
    // 300 gives x = -20, so the card is cut equally on both sides.
    cardBounds = { (getWidth() - kCardWidth) / 2, (getHeight() - kCardHeight) / 2, kCardWidth, kCardHeight };
    // Placed from the card's corner rather than by rows: 130 on the left, 80 for the button and
    // 130 on the right make up the card's 340.
    closeButton.setBounds (cardBounds.getX() + 130, cardBounds.getY() + 238, 80, 24);

    RowTaker<int> rows { cardBounds.reduced (22, 18) };
    // Rows that hold text or space but no button: title, tagline, gap, dividing line, gap and two
    // credit lines. They add up to 109, so with the margin of 18 the first link starts 127 below
    // the card's top.
    for (const auto band : { 28, 18, 12, 1, 12, 20, 18 })
        rows.take (band);
    websiteLinkButton.setBounds (rows.take (18));
    userGuideLinkButton.setBounds (rows.take (18));
    supportLinkButton.setBounds (rows.take (18));
    rows.take (14);
    // Covers the version row, where paint() writes the notice of a newer version.
    updateButton.setBounds (rows.take (14));
    rows.take (8);
    rows.take (1);
    tooltipsToggle.setBounds (rows.take (24));
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xb8000000));

    const auto card = cardBounds.toFloat();
    g.setColour (KavrinGUIPalette::raisedSurface);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (KavrinGUIPalette::border);
    // The stroke is centred on its path, so moving the path in by half a pixel keeps the one-pixel
    // border inside the card.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (card.getWidth() - 1.0f, 0.0f),
                            juce::jmax (card.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto& fonts = KavrinTypography::Fonts::get();
    RowTaker<float> rows { card.reduced (22.0f, 18.0f) };
    const auto text = [&g] (const juce::String& line, juce::Rectangle<float> row, juce::Font font, juce::Colour colour)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (line, row, juce::Justification::centred, true);
    };
    // Takes just a height: rows are cut from the top, so the left edge and width of the remaining
    // area stay those of the card's text column.
    const auto line = [&g, &rows] (float y)
    {
        g.setColour (OrvanePalette::border);
        g.fillRect (rows.area.getX(), y, rows.area.getWidth(), 1.0f);
    };

    text (kTitleLine, rows.take (28.0f), fonts.medium (20.0f), OrvanePalette::textPrimary);
    text (kTaglineLine, rows.take (18.0f), fonts.regular (10.0f), OrvanePalette::textMuted);
    // The first gap is taken while the argument is worked out, so the line falls at its lower end;
    // the next 12 are the space below the line.
    line (rows.take (12.0f).getBottom());
    rows.take (12.0f);
    text (letterSpaced (kCreditLine), rows.take (20.0f), fonts.medium (12.0f), OrvanePalette::textPrimary);
    text (letterSpaced (kKavrinAudioLine), rows.take (18.0f), fonts.regular (10.0f), OrvanePalette::textMuted);

    // The links in the accent colour; muted and generic while the build names no host or address.
    const auto host = websiteLine();
    const auto support = supportLine();
    text (host.isNotEmpty() ? host : "Web site", rows.take (18.0f), fonts.regular (10.0f),
          host.isNotEmpty() ? OrvanePalette::accent : OrvanePalette::textMuted);
    text ("User Guide", rows.take (18.0f), fonts.regular (10.0f),
          host.isNotEmpty() ? OrvanePalette::accent : OrvanePalette::textMuted);
    text (support.isNotEmpty() ? support : "Support", rows.take (18.0f), fonts.regular (10.0f),
          support.isNotEmpty() ? OrvanePalette::accent : OrvanePalette::textMuted);
    text (kCopyrightLine, rows.take (14.0f), fonts.regular (8.0f), OrvanePalette::textMuted);

    const auto versionRow = rows.take (14.0f);
    const auto versionText = "v" + OrvaneProductInfo::kVersionText;
    const auto font = fonts.regular (8.0f);
    g.setFont (font);
    // If the newer version has no text, the row shows the current version alone.
    if (updateAvailable && latestVersionText.isNotEmpty())
    {
        // Drawn in three pieces because the last has a colour of its own, which a single drawText
        // call could not give it.
        const juce::String pieces[] = { versionText, "  " + kDash + "  ", "v" + latestVersionText + " available" };
        float widths[3];
        // Rounded up so that a fraction of a pixel does not clip a piece's last letter.
        for (int i = 0; i < 3; ++i)
            widths[i] = std::ceil (font.getStringWidthFloat (pieces[i]));
        // Centres the three as one line: widths of 30, 20 and 90 make 140, so in a row 296 wide
        // the first starts 148 - 70 = 78 from the left.
        auto x = versionRow.getX() + versionRow.getWidth() / 2.0f - (widths[0] + widths[1] + widths[2]) / 2.0f;
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (i < 2 ? OrvanePalette::textMuted : OrvanePalette::brandPink);
            g.drawText (pieces[i], juce::Rectangle<float> (x, versionRow.getY(), widths[i], versionRow.getHeight()),
                        juce::Justification::centredLeft, false);
            x += widths[i];
        }
    }
    else
    {
        g.setColour (OrvanePalette::textMuted);
        g.drawText (versionText, versionRow, juce::Justification::centred, true);
    }

    line (versionRow.getBottom() + juce::jmin (rows.area.getHeight(), 8.0f));
}
