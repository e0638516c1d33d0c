// The spectrum is drawn in pieces 64 columns wide, each with only the rows its
// part of the outline crosses (a picture made once per new spectrum) and a plain
// rectangle under them, and its paths are built again only when the analyzer published
// something new. Both must show what the whole outline, drawn straight from the
// analyzer's latest spectra, shows.

#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/look/OrvanePalette.h"

#include <cmath>
#include <functional>

using namespace EditorTest;
using Graph = OrvaneResponseGraphComponent;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Frames of the same signal on both channels, enough for the smoothing to settle on it.
void publishFrames (KavrinAnalyzer& analyzer, const std::function<float (int)>& sampleAt)
{
    std::array<float, KavrinAnalyzer::kFftSize> frame {};
    for (int i = 0; i < (int) frame.size(); ++i)
        frame[(size_t) i] = sampleAt (i);
    for (int n = 0; n < 30; ++n)
        for (auto* spectrum : { &analyzer.leftSpectrum, &analyzer.rightSpectrum })
            spectrum->pushSamples (frame.data(), (int) frame.size());
}

// Tones loud enough to reach the plot's top row (0 dB and above): at the lowest
// frequencies, in the middle and at the top end, next to the plot's corners.
float tones (int i)
{
    float sum = 0.0f;
    for (const double hz : { 25.0, 1000.0, 19500.0 })
        sum += 8.0f * (float) std::sin (2.0 * kPi * hz * (double) i / ProcessorFixture::kSampleRate);
    return sum;
}

// The panel as the painter lays it before the spectrum, at a pixel scale.
juce::Image panel (const Graph& graph, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) graph.getWidth() * scale),
                       (int) std::ceil ((float) graph.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (OrvanePalette::background);
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (graph.getPlotArea(), 6.0f);
    return image;
}

// The drawn outline whole: its area closed along the plot's bottom, both kept inside
// the plot, as one path each.
juce::Image wholeOutline (Graph& graph, float scale = 1.0f)
{
    auto image = panel (graph, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto plot = graph.getPlotArea();
    g.reduceClipRegion (plot.toNearestInt());
    auto area = inside (graph).drawnSpectrumLinePath();
    area.lineTo (plot.getBottomRight());
    area.lineTo (plot.getBottomLeft());
    area.closeSubPath();
    g.setColour (OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x38));
    g.fillPath (area);
    g.setColour (OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x73));
    g.strokePath (inside (graph).drawnSpectrumLinePath(),
                  { 1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded });
    return image;
}

juce::Image inPieces (Graph& graph, float scale = 1.0f)
{
    auto image = panel (graph, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    inside (graph).drawSpectrum (g);
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}
} // namespace

struct SpectrumDrawing : ProcessorFixture
{
    std::unique_ptr<Graph> graph;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->getAnalyzer();
        ProcessorProbe (*processor).analysisActive = true;
        renderBlocks (1); // serves the analyzer's first reset
        graph = std::make_unique<Graph> (*processor);
        graph->setBounds (0, 0, 1246, 290);
    }

    void TearDown() override
    {
        graph.reset();
        ProcessorFixture::TearDown();
    }
};

// Sizes with whole pieces and a last piece a few columns wide; spectra that cross the
// plot from its top row to its bottom, touch its rounded corners, or lie on its floor.
TEST_F (SpectrumDrawing, PiecesShowWhatTheWholeOutlineShows)
{
    struct Signal
    {
        const char* name;
        std::function<float (int)> sampleAt;
    };
    juce::Random random (5);
    const Signal signals[] = {
        { "noise under loud tones", [&random] (int i) { return tones (i) + 0.05f * (random.nextFloat() - 0.5f); } },
        { "loud tones over silence", tones },
        { "silence", [] (int) { return 0.0f; } },
    };
    const juce::Rectangle<int> sizes[] = { { 1246, 290 }, { 1666, 818 }, { 800, 200 } };
    auto& analyzer = processor->getAnalyzer();
    for (const auto& signal : signals)
        for (const auto size : sizes)
        {
            SCOPED_TRACE (juce::String (signal.name) + " at " + size.toString());
            publishFrames (analyzer, signal.sampleAt);
            graph->setBounds (size);
            tick (*graph);
            const auto outline = inside (*graph).drawnSpectrumLinePath().getBounds();
            if (signal.sampleAt (1) != 0.0f)
                EXPECT_LT (outline.getY(), graph->getPlotArea().getY() + 1.0f); // reaches the top row
            // The renderer moves the edges right of a clip into its last column, 1/256 of a
            // pixel inside: the column at a piece's right end may differ by a level or two.
            // A piece's picture lays area and outline over nothing before the panel, which
            // rounds once more: a level more in a few pixels.
            EXPECT_LE (largestDifference (wholeOutline (*graph), inPieces (*graph)), 3);
        }

    // On a scaled display the pieces lie on the display's pixels: where two pieces meet,
    // and where the plot's edges cut pixels, no seam shows. Pictures made at one scale
    // are made again at another.
    graph->setBounds (0, 0, 1246, 290);
    for (const auto& signal : { signals[1], signals[0], signals[2] })
    {
        publishFrames (analyzer, signal.sampleAt);
        tick (*graph);
        for (const float scale : { 2.0f, 1.5f, 1.25f, 1.0f })
        {
            SCOPED_TRACE (juce::String (signal.name) + " at a pixel scale of " + juce::String (scale));
            EXPECT_LE (largestDifference (wholeOutline (*graph, scale), inPieces (*graph, scale)), 3);
        }
    }
}

// A tick with no new frame from the analyzer builds nothing and leaves the spectrum as a
// fresh build from the same spectra would make it; a frame from either channel, a new
// size and a reset each build it again.
TEST_F (SpectrumDrawing, BuiltAgainOnlyWhenTheAnalyzerOrThePlotChanged)
{
    auto& analyzer = processor->getAnalyzer();
    renderBlocks (8, 0.5f);
    tick (*graph);
    const auto builds = [this] { return inside (*graph).spectrumBuilds(); };
    const auto sameAsAFreshBuild = [this]
    {
        Graph fresh (*processor);
        fresh.setBounds (graph->getBounds());
        tick (fresh);
        return inside (fresh).spectrumDb() == inside (*graph).spectrumDb()
               && inside (fresh).drawnSpectrumLinePath() == inside (*graph).drawnSpectrumLinePath();
    };

    struct Step
    {
        const char* name;
        std::function<void()> change;
        bool buildsAgain;
    };
    const Step steps[] = {
        { "nothing new", [] {}, false },
        { "nothing new again", [] {}, false },
        { "a frame on the left",
          [&]
          {
              analyzer.leftSpectrum.fillSmoothed (-30.0f);
              analyzer.leftSpectrum.publish();
          },
          true },
        { "a frame on the right",
          [&]
          {
              analyzer.rightSpectrum.fillSmoothed (-50.0f);
              analyzer.rightSpectrum.publish();
          },
          true },
        { "another size", [this] { graph->setSize (1666, 818); }, true },
        { "a reset asked for", [&] { analyzer.requestReset(); }, true },
        { "the reset still pending", [] {}, false },
        { "the reset served", [this] { renderBlocks (1, 0.5f); }, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const int before = builds();
        step.change();
        tick (*graph);
        EXPECT_EQ (builds() - before, step.buildsAgain ? 1 : 0);
        EXPECT_TRUE (sameAsAFreshBuild());
    }
}
