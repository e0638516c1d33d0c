/*
 * Lays out the plugin's top bar and connects its controls to the processor. The brand header fills
 * the whole bar and the other children lie on top of it, added after it. computeLayout is a pure
 * function of the bar's size and the logo's rectangle: it places the about button and update badge
 * from the left, and the remaining controls from the right edge inwards. resized feeds it the
 * header's logo bounds and applies the result.
 */
#include "ui/shell/TopBarComponent.h"

#include "assets/LogoData.h"
#include "engine/PluginProcessor.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/OrvaneProductInfo.h"

#include <cmath>

namespace
{
constexpr int kControlHeight = 22;
constexpr int kBadgeGap = 18;
constexpr int kBadgeWidth = 148;

juce::String updateTooltip()
{
    const auto host = OrvaneProductInfo::makerWebHost();
    // The conditional covers the whole ending, so an empty host drops "click to open" as well.
    // fromUTF8 is needed because a juce::String built from a plain char pointer expects ASCII.
    return juce::String ("A new version of The Orvane is available")
           + (host.isEmpty() ? juce::String() : juce::String::fromUTF8 (" \xe2\x80\x94 ") + "click to open " + host);
}
} // namespace

void TopBarComponent::UpdateBadgeLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                              bool isMouseOverButton, bool isButtonDown)
{
    g.setColour (isMouseOverButton || isButtonDown ? OrvanePalette::brandPink
                                                   : OrvanePalette::brandPink.withAlpha ((juce::uint8) 0xd1));
    // Only the text is drawn here, over the full button area and without an ellipsis when it is
    // too long; the background stays with the base look.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight()),
                juce::Justification::centred, false);
}

TopBarComponent::Layout TopBarComponent::computeLayout (int width, int height, juce::Rectangle<float> logoBounds)
{
    const auto y = (height - kControlHeight) / 2;
    Layout layout;

    // The smallest whole-pixel rectangle holding the logo.
    const auto left = (int) std::floor (logoBounds.getX());
    const auto top = (int) std::floor (logoBounds.getY());
    const auto right = (int) std::ceil (logoBounds.getRight());
    const auto bottom = (int) std::ceil (logoBounds.getBottom());
    // Rounding outwards keeps the logo's edges clickable: x from 12.4 to 90.2 becomes 12 to 91,
    // width 79, and the badge starts at 109. With no logo the button is empty and the badge starts
    // at 18.
    layout.aboutButton = logoBounds.isEmpty() ? juce::Rectangle<int>()
                                              : juce::Rectangle<int> (left, top, right - left, bottom - top);
    layout.updateBadge = { (logoBounds.isEmpty() ? 0 : right) + kBadgeGap, y, kBadgeWidth, kControlHeight };

    // "remaining" is both the width still free and the x of the piece just taken, so the order of
    // the calls is the order on screen from right to left. At width 1000 the bypass toggle starts
    // at 918, the A/B control at 872, the preset strip at 632 and undo/redo at 568.
    auto remaining = width;
    auto take = [&remaining] (int wanted)
    {
        // A narrow bar starves the later pieces: at width 100, A/B gets 2 pixels and the strip and
        // undo/redo get 0. The inner jmax keeps jlimit's upper bound from falling below its lower
        // one.
        const auto taken = juce::jlimit (0, juce::jmax (remaining, 0), wanted);
        remaining -= taken;
        return taken;
    };
    const auto bypassSlot = take (82);
    // The slot includes an 18-pixel margin at the right edge, which leaves the toggle 64 of the
    // 82.
    layout.bypassToggle = { width - bypassSlot, y, juce::jmax (bypassSlot - 18, 0), kControlHeight };
    take (16);
    const auto abWidth = take (30);
    layout.abCompare = { remaining, y, abWidth, kControlHeight };
    take (16);
    const auto stripWidth = take (224);
    layout.presetStrip = { remaining, y, stripWidth, kControlHeight };
    take (16);
    const auto undoWidth = take (48);
    layout.undoRedo = { remaining, y, undoWidth, kControlHeight };
    return layout;
}

TopBarComponent::TopBarComponent (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
    , presetStrip (processor)
    , undoRedo (processor)
    , abCompare (processor)
{
    brandHeader.title = "THE ORVANE";
    brandHeader.setLogo (
        juce::ImageFileFormat::loadFrom (OrvaneLogoData::pngData, (size_t) OrvaneLogoData::pngDataSize));
    addAndMakeVisible (brandHeader);

    aboutButton.setClickingTogglesState (false);
    // Fully transparent but still visible to JUCE, so it takes clicks and shows its tooltip over
    // the logo that the header draws.
    aboutButton.setAlpha (0.0f);
    aboutButton.onClick = [this]
    {
        if (onAboutClicked)
            onAboutClicked();
    };
    aboutButton.setTooltip ("About The Orvane.");
    addAndMakeVisible (aboutButton);

    updateBadge.setButtonText ("UPDATE AVAILABLE");
    updateBadge.setEnabled (false);
    updateBadge.setLookAndFeel (&updateBadgeLookAndFeel);
    updateBadge.setTooltip (updateTooltip());
    // Only the release-notes address of the build's own settings is ever opened.
    updateBadge.onClick = [this] { OrvaneProductInfo::openLink (updateUrl); };
    // Added without being made visible, so the badge starts out hidden as well as disabled.
    addChildComponent (updateBadge);

    addAndMakeVisible (presetStrip);
    addAndMakeVisible (undoRedo);
    addAndMakeVisible (abCompare);

    bypassToggle.setTooltip ("Bypasses the complete plugin");
    addAndMakeVisible (bypassToggle);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, processor.parameterHandles.global (OrvaneParameterSlots::gPluginBypass).id, bypassToggle);
}

// Detaches the look-and-feel member from the badge, as JUCE requires that no component still uses
// one when it is destroyed.
TopBarComponent::~TopBarComponent() { updateBadge.setLookAndFeel (nullptr); }

void TopBarComponent::paint (juce::Graphics& g) { g.fillAll (OrvanePalette::panel); }

void TopBarComponent::resized()
{
    // The header gets its bounds first, because its logo rectangle is read on the next line. It
    // sits at the bar's origin, so its coordinates need no conversion.
    brandHeader.setBounds (getLocalBounds());
    const auto layout = computeLayout (getWidth(), getHeight(), brandHeader.getLogoBounds());
    aboutButton.setBounds (layout.aboutButton);
    updateBadge.setBounds (layout.updateBadge);
    bypassToggle.setBounds (layout.bypassToggle);
    abCompare.setBounds (layout.abCompare);
    presetStrip.setBounds (layout.presetStrip);
    undoRedo.setBounds (layout.undoRedo);
}
