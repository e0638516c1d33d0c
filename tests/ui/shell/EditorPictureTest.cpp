#include "support/EditorTestSupport.h"
#include "ui/look/OrvanePalette.h"
#include "params/OrvaneParamIDs.h"
#include "ui/shell/PluginEditor.h"

using namespace EditorTest;

namespace
{
struct EditorPicture : ProcessorFixture
{
};
} // namespace

// The whole window as a person sees it, written under the build folder.
TEST_F (EditorPicture, DefaultSizeScreenshotShowsTheWindowBackground)
{
    renderBlocks (8);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    juce::Image image;
    const auto file = writeScreenshot (*editor, "editor-default", &image);

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (image.getWidth(), 1280);
    EXPECT_EQ (image.getHeight(), 772);
    // The margin around the panels shows the window's own background.
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), OrvanePalette::background));
    EXPECT_TRUE (coloursNear (image.getPixelAt (1277, 300), OrvanePalette::background));
}

// Bypassed, the whole window is covered by translucent black within one tick.
TEST_F (EditorPicture, BypassDimsEveryChildWithinOneTick)
{
    auto editor = std::unique_ptr<TheOrvaneAudioProcessorEditor> (
        dynamic_cast<TheOrvaneAudioProcessorEditor*> (processor->createEditor()));
    const auto dimmed = OrvanePalette::background.overlaidWith (juce::Colour (0x8c000000));
    const auto drift = editor->driftModule.getBounds().getCentre();
    const auto panelBefore = snapshot (*editor).getPixelAt (drift.x, drift.y);

    setValue (OrvaneParamIDs::pluginBypass, 1.0f);
    tick (*editor);
    auto image = snapshot (*editor);
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), dimmed));
    EXPECT_TRUE (
        coloursNear (image.getPixelAt (drift.x, drift.y), panelBefore.overlaidWith (juce::Colour (0x8c000000))));

    setValue (OrvaneParamIDs::pluginBypass, 0.0f);
    tick (*editor);
    EXPECT_TRUE (coloursNear (snapshot (*editor).getPixelAt (2, 2), OrvanePalette::background));
}

// A default build names no web host: the check is asked for on the 45th tick and
// fails at once, without a thread and so without any request.
TEST_F (EditorPicture, DefaultBuildAsksForTheUpdateCheckOnce45TicksInAndMakesNoRequest)
{
    auto editor = std::unique_ptr<TheOrvaneAudioProcessorEditor> (
        dynamic_cast<TheOrvaneAudioProcessorEditor*> (processor->createEditor()));
    const auto config = editor->makeUpdateConfig();
    EXPECT_EQ (config.productId, "the-orvane");
    EXPECT_EQ (config.currentVersion, "1.0.4");
    ASSERT_TRUE (config.manifestUrl.isEmpty()) << "this test covers the default build";

    tick (*editor, 44);
    EXPECT_FALSE (editor->updateCheckStarted);
    tick (*editor);
    EXPECT_TRUE (editor->updateCheckStarted);
    auto* service = KavrinUpdate::serviceFor (config);
    EXPECT_EQ (service->state.load(), KavrinUpdate::failed);
    EXPECT_FALSE (service->isThreadRunning());
    EXPECT_FALSE (editor->updateNoticeShown);
}
