// The response graph repaints only the bands its live layers (spectrum, live curves,
// live ticks, stereo-skew markers, vowel readout) covered before and after a tick in
// which nothing else moved. A picture kept up to date with only those repaints, as a
// window keeps it, must stay what a full paint of the same moment draws: a band left
// out would leave a stale piece of an earlier frame behind.

#include "GraphTestScenes.h"
#include "presets/FactoryPresetRegistry.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"

#include <functional>

using namespace EditorTest;
using Graph = OrvaneResponseGraphComponent;

namespace
{
struct Scene
{
    const char* name;
    std::function<void (ProcessorFixture&)> setUp;
    int selectedStage;
};

void loadFactory (ProcessorFixture& f, const char* key)
{
    const auto xml = FactoryPresetRegistry::getXmlForKey (key);
    ASSERT_TRUE (xml.has_value());
    f.processor->getPresetManager().loadPreset (*xml, OrvanePresets::PresetOrigin::factory, key, key);
}

const Scene kScenes[] = {
    { "OrbitArray", [] (ProcessorFixture& f) { loadFactory (f, "Orbit Array"); }, 0 },
    { "StereoHelix", [] (ProcessorFixture& f) { loadFactory (f, "Stereo Helix"); }, 1 },
    { "VowelCurrent", [] (ProcessorFixture& f) { loadFactory (f, "Vowel Current"); }, 0 },
    // Eight stages; the selected formant's vowel moves (its readout), the peak's frequency
    // moves with a stereo skew (its L and R markers), Motion 2 moves the band pass.
    { "MixedStagesWithEveryLiveMark",
      [] (ProcessorFixture& f)
      {
          GraphTestScenes::setEightMixedStages ([&f] (const juce::String& id, float v) { f.setValue (id, v); });
          const auto id = [] (int n, const char* suffix) { return OrvaneParamIDs::stageParam (n, suffix); };
          f.setValue (id (5, "_motionTarget"), 3.0f);
          f.setValue (id (5, "_motionAmount"), 0.8f);
          f.setValue (id (5, "_modRateHz"), 4.0f);
          f.setValue (id (2, "_modRateHz"), 3.0f);
          f.setValue (id (2, "_stereoSkewOctaves"), 0.7f);
          f.setValue (id (8, "_m2Enabled"), 1.0f);
          f.setValue (id (8, "_m2FrequencyDepthHz"), 2000.0f);
          f.setValue (id (8, "_m2RateHz"), 3.0f);
      },
      4 },
};

struct Size
{
    const char* name;
    int width, height;
};
// The graph in the editor at its default size and at its largest.
const Size kSizes[] = { { "Default", 1246, 290 }, { "Largest", 1666, 818 } };

struct GraphPartialRepaint : ProcessorFixture, ::testing::WithParamInterface<std::tuple<Scene, Size>>
{
};

juce::Image fullPaint (Graph& graph)
{
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    graph.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_P (GraphPartialRepaint, PictureKeptByPartialRepaintsIsTheFullPaint)
{
    const auto& [scene, size] = GetParam();
    scene.setUp (*this);
    ProcessorProbe (*processor).analysisActive = true;
    ProcessorProbe (*processor).chain.stageLiveStatesWanted = true;
    renderBlocks (40);

    Graph graph (*processor);
    graph.setBounds (0, 0, size.width, size.height);
    graph.setSelectedStage (scene.selectedStage);
    graph.tick();
    auto screen = fullPaint (graph);

    const auto fullArea = (juce::int64) size.width * size.height;
    juce::int64 repainted = 0;
    int partialTicks = 0;
    constexpr int kTicks = 60;
    for (int tick = 0; tick < kTicks; ++tick)
    {
        renderBlocks (2);
        graph.tick();
        const auto& area = graph.getLastTickRepaintArea();
        if (area.isEmpty())
            continue;
        juce::int64 tickArea = 0;
        for (const auto& r : area)
            tickArea += (juce::int64) r.getWidth() * r.getHeight();
        repainted += tickArea;
        partialTicks += tickArea < fullArea ? 1 : 0;

        for (const auto& r : area)
            screen.clear (r); // as a window does before it paints an area again
        juce::Graphics g (screen);
        g.reduceClipRegion (area);
        graph.paintEntireComponent (g, false);
    }

    // Most ticks move only the live layers; together they repaint a good deal less than
    // full paints would.
    EXPECT_GE (partialTicks, kTicks / 2);
    EXPECT_LT (repainted, fullArea * kTicks * 3 / 4);

    const auto full = fullPaint (graph);
    int differing = 0;
    juce::Point<int> first;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            if (! coloursNear (screen.getPixelAt (x, y), full.getPixelAt (x, y), 0))
                if (differing++ == 0)
                    first = { x, y };
    EXPECT_EQ (differing, 0) << "pixels differ from a full paint, the first at " << first.toString();
    if (differing != 0)
    {
        writeScreenshot (graph, juce::String ("graph-partial-full-") + scene.name + size.name);
        juce::PNGImageFormat png;
        auto file = screenshotFolder().getChildFile (juce::String ("graph-partial-kept-") + scene.name + size.name
                                                     + ".png");
        file.deleteFile();
        if (auto stream = file.createOutputStream())
            png.writeImageToStream (screen, *stream);
    }
}

INSTANTIATE_TEST_SUITE_P (ScenesAndSizes, GraphPartialRepaint,
                          ::testing::Combine (::testing::ValuesIn (kScenes), ::testing::ValuesIn (kSizes)),
                          [] (const ::testing::TestParamInfo<std::tuple<Scene, Size>>& param) {
                              return juce::String (std::get<0> (param.param).name).toStdString()
                                     + std::get<1> (param.param).name;
                          });
