#include "support/EditorTestSupport.h"
#include "ui/look/OrvanePalette.h"
#include "params/OrvaneParamIDs.h"
#include "ui/shell/PluginEditor.h"

#include <vector>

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

// At each worked size the window's picture shows every panel where the layout puts it
// (whose exact bounds the layout test holds to the tables): the panel's own fill just
// inside its corners, and the window's background in the margin above, left of and
// below it. A few points per panel, not the whole picture.
TEST_F (EditorPicture, EveryPanelsBackgroundLiesAtItsBoundsAtTheThreeWorkedSizes)
{
    renderBlocks (4, 0.0f);
    auto editor = std::unique_ptr<TheOrvaneAudioProcessorEditor> (
        dynamic_cast<TheOrvaneAudioProcessorEditor*> (processor->createEditor()));
    const auto background = OrvanePalette::background;
    const auto panel = OrvanePalette::panel;
    const auto module = background.overlaidWith (panel.withAlpha ((juce::uint8) 0xb2));

    for (const auto& [width, height] : { std::pair { 1280, 772 }, { 1240, 772 }, { 1700, 1300 } })
    {
        const auto name = juce::String (width) + "x" + juce::String (height);
        SCOPED_TRACE (name);
        editor->setSize (width, height);
        tick (*editor);
        tick (editor->responseGraph);
        juce::Image image;
        writeScreenshot (*editor, "editor-" + name, &image);
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);

        const auto l = TheOrvaneAudioProcessorEditor::computeLayout (width, height);
        // The plot inside the graph, 14 px in from its sides and 12 from top and bottom.
        const auto plot = l.responseGraph.reduced (14, 12);
        // Points just inside each panel where nothing covers its fill: the corners, or
        // for the meter the strip left of its bars and for the stage strip its right
        // end beside the last card.
        using P = juce::Point<int>;
        const auto corners = [] (juce::Rectangle<int> b) -> std::vector<P>
        {
            return { b.getTopLeft() + P { 3, 3 }, b.getTopRight() + P { -4, 3 }, b.getBottomLeft() + P { 3, -4 },
                     b.getBottomRight() + P { -4, -4 } };
        };
        const auto meter = l.outputMeter, strip = l.stageStrip;
        const struct
        {
            const char* name;
            juce::Rectangle<int> bounds;
            juce::Colour fill;
            std::vector<P> inside;
            bool marginBelow;
        } panels[] = {
            { "top bar", l.topBar, panel, corners (l.topBar), true },
            { "graph plot", plot, panel, corners (plot), false },
            { "output meter",
              meter,
              panel,
              { meter.getTopLeft() + P { 2, 20 }, meter.getTopLeft() + P { 2, meter.getHeight() / 2 } },
              true },
            { "sidechain module", l.sidechainModule, module, corners (l.sidechainModule), true },
            { "drift module", l.driftModule, module, corners (l.driftModule), true },
            { "stage strip",
              strip,
              panel,
              { strip.getTopRight() + P { -4, 3 }, strip.getBottomRight() + P { -4, -4 } },
              true },
            { "stage inspector", l.stageInspector, panel, corners (l.stageInspector), true },
        };
        for (const auto& p : panels)
        {
            SCOPED_TRACE (p.name);
            const auto b = p.bounds;
            for (const auto& inside : p.inside)
            {
                ASSERT_TRUE (b.contains (inside));
                EXPECT_TRUE (coloursNear (image.getPixelAt (inside.x, inside.y), p.fill))
                    << "inside at " << inside.toString();
            }
            // The graph's own background is the window's: its plot sits 12 px inside it.
            const int gap = p.bounds == plot ? 6 : 2;
            EXPECT_TRUE (coloursNear (image.getPixelAt (b.getX() - gap, b.getCentreY()), background)) << "left";
            EXPECT_TRUE (coloursNear (image.getPixelAt (b.getCentreX(), b.getY() - gap), background)) << "above";
            if (p.marginBelow)
            {
                EXPECT_TRUE (coloursNear (image.getPixelAt (b.getCentreX(), b.getBottom() + 1), background)) << "below";
            }
        }
    }
}
