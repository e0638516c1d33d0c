#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/AboutOverlay.h"
#include "ui/shell/OrvaneProductInfo.h"
#include "ui/shell/PluginEditor.h"
#include "ui/shell/TopBarComponent.h"

using namespace EditorTest;
using R = juce::Rectangle<int>;

namespace
{
struct TopBar : HostedPanelFixture<TopBarComponent>
{
    // The name these tests give the panel.
    std::unique_ptr<TopBarComponent>& bar = panel;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        hostPanel ({ 0, 0, 1264, 52 }, *processor);
    }
};

// Records the addresses the editor asks to open instead of starting a browser.
struct LinkRecorder
{
    juce::StringArray opened;
    std::function<void (const juce::String&)> previous = OrvaneProductInfo::linkOpener();

    LinkRecorder()
    {
        OrvaneProductInfo::linkOpener() = [this] (const juce::String& address) { opened.add (address); };
    }
    ~LinkRecorder() { OrvaneProductInfo::linkOpener() = previous; }
};
} // namespace

TEST (TopBarLayout, RightClusterLogoButtonAndBadge)
{
    struct Case
    {
        int width;
        R undoRedo, presetStrip, abCompare, bypass;
    };
    const Case cases[] = {
        { 1264, { 832, 15, 48, 22 }, { 896, 15, 224, 22 }, { 1136, 15, 30, 22 }, { 1182, 15, 64, 22 } },
        { 1224, { 792, 15, 48, 22 }, { 856, 15, 224, 22 }, { 1096, 15, 30, 22 }, { 1142, 15, 64, 22 } },
        // Narrower than the bypass slot: everything else gets no width at all.
        { 60, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 42, 22 } },
        { 120, { 0, 15, 0, 22 }, { 0, 15, 0, 22 }, { 0, 15, 22, 22 }, { 38, 15, 64, 22 } },
    };
    // The 391 x 99 logo in a 52-pixel header.
    const juce::Rectangle<float> logo { 18.0f, 11.7f, 112.96f, 28.6f };
    for (const auto& c : cases)
    {
        const auto layout = TopBarComponent::computeLayout (c.width, 52, logo);
        EXPECT_EQ (layout.undoRedo, c.undoRedo) << c.width;
        EXPECT_EQ (layout.presetStrip, c.presetStrip) << c.width;
        EXPECT_EQ (layout.abCompare, c.abCompare) << c.width;
        EXPECT_EQ (layout.bypassToggle, c.bypass) << c.width;
        EXPECT_EQ (layout.aboutButton, R (18, 11, 113, 30));
        EXPECT_EQ (layout.updateBadge, R (149, 15, 148, 22));
    }
    // No logo: the about button cannot be clicked and the badge starts 18 px in.
    const auto bare = TopBarComponent::computeLayout (1264, 52, {});
    EXPECT_TRUE (bare.aboutButton.isEmpty());
    EXPECT_EQ (bare.updateBadge.getX(), 18);
}

TEST_F (TopBar, LogoTitleAboutButtonAndBypass)
{
    const auto logo = bar->brandHeader.getLogoBounds();
    EXPECT_FLOAT_EQ (logo.getX(), 18.0f);
    EXPECT_NEAR (logo.getY(), 11.7f, 1.0e-4f);
    EXPECT_NEAR (logo.getWidth(), 391.0f / 99.0f * 28.6f, 1.0e-3f);
    EXPECT_EQ (bar->aboutButton.getBounds(), R (18, 11, 113, 30));
    EXPECT_EQ (bar->aboutButton.getTooltip(), "About The Orvane.");
    EXPECT_FALSE (bar->updateBadge.isVisible());

    int aboutClicks = 0;
    bar->onAboutClicked = [&] { ++aboutClicks; };
    Mouse (bar->aboutButton).click ({ 50.0f, 15.0f });
    EXPECT_EQ (aboutClicks, 1);

    // The title does not take clicks: what lies under it is the bar itself.
    EXPECT_EQ (bar->getComponentAt (632, 26), bar.get());

    // The bypass toggle is the host's bypass parameter.
    Mouse (bar->bypassToggle).click ({ 10.0f, 10.0f });
    EXPECT_FLOAT_EQ (value (OrvaneParamIDs::pluginBypass), 1.0f);

    juce::Image image;
    writeScreenshot (*bar, "top-bar", &image);
    EXPECT_TRUE (coloursNear (image.getPixelAt (600, 3), OrvanePalette::panel));
    // The logo's ring is drawn in the primary text colour at its left.
    EXPECT_TRUE (coloursNear (image.getPixelAt (20, 26), KavrinGUIPalette::textPrimary, 40));
}

TEST_F (TopBar, BadgeTextIsBrandPinkAndSeeThroughUntilHoveredOrPressed)
{
    auto& badge = bar->updateBadge;
    badge.setEnabled (true);
    badge.setVisible (true);
    const auto render = [&] (bool over, bool down)
    {
        juce::Image image (juce::Image::ARGB, badge.getWidth(), badge.getHeight(), true);
        juce::Graphics g (image);
        bar->updateBadgeLookAndFeel.drawButtonText (g, badge, over, down);
        // The most opaque pixel of the text.
        juce::Colour strongest;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);
        return strongest;
    };
    EXPECT_TRUE (coloursNear (render (false, false), OrvanePalette::brandPink.withAlpha ((juce::uint8) 0xd1), 3));
    EXPECT_TRUE (coloursNear (render (true, false), OrvanePalette::brandPink, 3));
    EXPECT_TRUE (coloursNear (render (false, true), OrvanePalette::brandPink, 3));
}

namespace
{
struct About : ProcessorFixture
{
    std::unique_ptr<AboutOverlay> overlay;
    PanelHost host;
    int closes = 0;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        overlay = std::make_unique<AboutOverlay> (*processor);
        host.host (*overlay, { 0, 0, 1280, 772 });
        overlay->onClose = [this] { ++closes; };
        overlay->setVisible (true);
    }
    void TearDown() override
    {
        overlay.reset();
        ProcessorFixture::TearDown();
    }

    // Whether any pixel of the version line passes the test. Its small type is all
    // anti-aliasing, so colours are told apart by their hue, not matched exactly.
    template <typename Test>
    bool versionRowHas (const juce::Image& image, Test test)
    {
        const auto card = overlay->cardBounds;
        for (int y = card.getY() + 195; y < card.getY() + 207; ++y)
            for (int x = card.getX() + 22; x < card.getRight() - 22; ++x)
                if (test (image.getPixelAt (x, y)))
                    return true;
        return false;
    }
    static bool ink (juce::Colour c) { return c.getBrightness() > 0.2f; }
    // Brand pink has less green than red and blue; the muted grey has none less.
    static bool pink (juce::Colour c) { return c.getRed() - c.getGreen() >= 8 && c.getBlue() - c.getGreen() >= 8; }
};
} // namespace

TEST_F (About, CardAtTheCentreClosesOnlyOutsideItAndOnClose)
{
    EXPECT_EQ (overlay->cardBounds, R (470, 252, 340, 268));
    EXPECT_EQ (overlay->closeButton.getBounds(), R (600, 490, 80, 24));
    EXPECT_EQ (overlay->websiteLinkButton.getBounds(), R (492, 379, 296, 18));
    EXPECT_EQ (overlay->userGuideLinkButton.getBounds(), R (492, 397, 296, 18));
    EXPECT_EQ (overlay->supportLinkButton.getBounds(), R (492, 415, 296, 18));
    EXPECT_EQ (overlay->updateButton.getBounds(), R (492, 447, 296, 14));
    EXPECT_EQ (overlay->tooltipsToggle.getBounds(), R (492, 470, 296, 24));

    Mouse backdrop (overlay->backdropButton);
    backdrop.click ({ 480.0f, 300.0f }); // on the card
    backdrop.click ({ 809.0f, 519.0f }); // its last pixel
    EXPECT_EQ (closes, 0);
    backdrop.click ({ 469.0f, 300.0f }); // just left of it
    EXPECT_EQ (closes, 1);
    backdrop.click ({ 100.0f, 700.0f });
    EXPECT_EQ (closes, 2);
    Mouse (overlay->closeButton).click ({ 40.0f, 12.0f });
    EXPECT_EQ (closes, 3);
}

TEST_F (About, VersionLineGainsTheNewerVersionOnceAndCentredAsAGroup)
{
    juce::Image plain;
    writeScreenshot (host, "about-overlay", &plain);
    EXPECT_TRUE (versionRowHas (plain, ink));
    EXPECT_FALSE (versionRowHas (plain, pink));
    EXPECT_FALSE (overlay->updateButton.isVisible());

    // A known but empty version keeps the plain line.
    overlay->showUpdateAvailable ({}, "https://example.invalid/notes");
    EXPECT_FALSE (versionRowHas (snapshot (host), pink));

    overlay->showUpdateAvailable ("1.0.5", "https://example.invalid/notes");
    const auto repaints = overlay->updateRepaints;
    overlay->showUpdateAvailable ("1.0.5", "https://example.invalid/notes");
    EXPECT_EQ (overlay->updateRepaints, repaints) << "the same texts again repaint nothing";
    EXPECT_TRUE (overlay->updateButton.isVisible());
    EXPECT_TRUE (overlay->updateButton.isEnabled());

    juce::Image withUpdate;
    writeScreenshot (host, "about-overlay-update", &withUpdate);
    EXPECT_TRUE (versionRowHas (withUpdate, pink));

    // The group is centred: as much ink left of the content's middle as right of it, within a few pixels.
    const auto card = overlay->cardBounds;
    int first = -1, last = -1;
    for (int x = card.getX() + 22; x < card.getRight() - 22; ++x)
        for (int y = card.getY() + 195; y < card.getY() + 207; ++y)
            if (withUpdate.getPixelAt (x, y).getBrightness() > 0.2f)
            {
                first = first < 0 ? x : first;
                last = x;
            }
    EXPECT_NEAR ((first + last) / 2.0, card.getCentreX(), 3.0);
}

TEST_F (About, TooltipSwitchShowsTheProcessorsSettingEachTimeItOpens)
{
    EXPECT_TRUE (overlay->tooltipsToggle.getToggleState());
    Mouse (overlay->tooltipsToggle).click ({ 10.0f, 12.0f });
    EXPECT_FALSE (ProcessorProbe (*processor).tooltipsEnabled.load());

    // Changed while hidden (a state restore): the switch shows it at the next opening.
    overlay->setVisible (false);
    ProcessorProbe (*processor).tooltipsEnabled = true;
    EXPECT_FALSE (overlay->tooltipsToggle.getToggleState());
    overlay->setVisible (true);
    EXPECT_TRUE (overlay->tooltipsToggle.getToggleState());
    EXPECT_TRUE (ProcessorProbe (*processor).tooltipsEnabled.load()) << "showing writes nothing back";
}

TEST_F (About, LinksOpenOnlyTheBuildsOwnAddresses)
{
    LinkRecorder links;
    for (auto* button : { &overlay->websiteLinkButton, &overlay->userGuideLinkButton, &overlay->supportLinkButton })
        Mouse (*button).click ({ 100.0f, 9.0f });
    overlay->showUpdateAvailable ("1.0.5", "https://example.invalid/the-orvane-release-notes.html");
    Mouse (overlay->updateButton).click ({ 100.0f, 7.0f });

    juce::StringArray expected;
    const auto webHost = OrvaneProductInfo::makerWebHost();
    if (webHost.isNotEmpty())
        expected.addArray ({ "https://" + webHost + "/", "https://" + webHost + "/the-orvane-user-guide.html" });
    if (OrvaneProductInfo::supportEmail().isNotEmpty())
        expected.add ("mailto:" + OrvaneProductInfo::supportEmail());
    expected.add ("https://example.invalid/the-orvane-release-notes.html");
    EXPECT_EQ (links.opened, expected);

    // Without a host in the build the links say nothing either.
    if (webHost.isEmpty())
    {
        EXPECT_TRUE (overlay->websiteLinkButton.getTooltip().isEmpty());
    }
}

TEST (AboutText, LetterSpacing)
{
    EXPECT_EQ (AboutOverlay::letterSpaced ("KAVRIN AUDIO"), "K A V R I N  A U D I O");
    EXPECT_EQ (AboutOverlay::letterSpaced ("AB"), "A B");
    EXPECT_EQ (AboutOverlay::letterSpaced (""), "");
    EXPECT_EQ (AboutOverlay::letterSpaced ("A  B"), "A    B");
}

namespace
{
struct EditorTopBar : ProcessorFixture
{
};
} // namespace

// The editor wires the about button to the overlay and the overlay's close back.
TEST_F (EditorTopBar, AboutOpensFromTheLogoAndClosesAgain)
{
    auto editor = std::unique_ptr<TheOrvaneAudioProcessorEditor> (
        dynamic_cast<TheOrvaneAudioProcessorEditor*> (processor->createEditor()));
    EXPECT_EQ (editor->topBar.getBounds(), R (8, 8, 1264, 52));
    EXPECT_EQ (editor->aboutOverlay.getBounds(), R (0, 0, 1280, 772));
    EXPECT_FALSE (editor->aboutOverlay.isVisible());

    editor->topBar.onAboutClicked();
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    // Shown again while open: only brought to the front.
    editor->topBar.onAboutClicked();
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    EXPECT_GT (editor->getIndexOfChildComponent (&editor->aboutOverlay),
               editor->getIndexOfChildComponent (&editor->focusSpread));

    juce::Image image;
    writeScreenshot (*editor, "editor-about", &image);
    editor->aboutOverlay.onClose();
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
}
