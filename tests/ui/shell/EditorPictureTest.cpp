#include "support/EditorTestSupport.h"
#include "ui/look/OrvanePalette.h"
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
