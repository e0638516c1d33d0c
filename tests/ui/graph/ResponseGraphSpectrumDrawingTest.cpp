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
juce::Image panel (const Graph& graph, int scale)
{
    juce::Image image (juce::Image::ARGB, graph.getWidth() * scale, graph.getHeight() * scale, true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.fillAll (OrvanePalette::background);
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (graph.getPlotArea(), 6.0f);
    return image;
}

// The drawn outline whole: its area closed along the plot's bottom, both kept inside
// the plot, as one path each.
juce::Image wholeOutline (Graph& graph, int scale = 1)
{
    auto image = panel (graph, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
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

juce::Image inPieces (Graph& graph, int scale = 1)
{
    auto image = panel (graph, scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    ResponseGraphPainter::drawSpectrum (g, graph);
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

    // On a display at twice the pixels the pieces are drawn from their paths, made again
    // for each new spectrum; pictures made at unit scale in between stay right.
    graph->setBounds (0, 0, 1246, 290);
    for (const auto& signal : { signals[1], signals[0] })
    {
        SCOPED_TRACE (juce::String (signal.name) + " at twice the pixels");
        publishFrames (analyzer, signal.sampleAt);
        tick (*graph);
        EXPECT_LE (largestDifference (wholeOutline (*graph, 2), inPieces (*graph, 2)), 3);
        EXPECT_LE (largestDifference (wholeOutline (*graph), inPieces (*graph)), 3);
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

// The outline's cover is worked out from its edges rather than stroked by the renderer:
// where the stroke is hard to follow it must still cover each pixel as the renderer
// strokes the same points (white over nothing: the alpha is the level).
TEST_F (SpectrumDrawing, OutlineCoverIsTheRenderersWhereItIsHard)
{
    struct Shape
    {
        const char* name;
        std::vector<juce::Point<float>> points;
        juce::Rectangle<int> area;
        bool ends;
    };
    const auto columns = [] (int count, const std::function<float (int)>& yAt)
    {
        std::vector<juce::Point<float>> points;
        for (int x = 0; x < count; ++x)
            points.push_back ({ (float) x, yAt (x) });
        return points;
    };
    juce::Random random (11);
    const Shape shapes[] = {
        { "a spike one column wide reaching the top row",
          columns (24, [] (int x) { return x == 11 ? 0.2f : 30.0f; }),
          { 2, 0, 20, 33 },
          false },
        { "a step that is nearly vertical",
          columns (24, [] (int x) { return x < 12 ? 28.6f : 3.3f; }),
          { 2, 0, 20, 33 },
          false },
        { "flat runs on a row's edge and across a row's middle",
          columns (24, [] (int x) { return x < 12 ? 10.0f : 14.5f; }),
          { 2, 0, 20, 20 },
          false },
        { "noise, a point in every column",
          columns (80, [&random] (int) { return 5.0f + 30.0f * random.nextFloat(); }),
          { 2, 0, 76, 40 },
          false },
        { "points several columns apart, cut by the area's sides mid-segment",
          { { 0.0f, 20.0f }, { 7.5f, 4.2f }, { 19.3f, 17.9f }, { 23.0f, 2.6f }, { 40.0f, 9.1f } },
          { 5, 0, 30, 24 },
          false },
        { "round ends inside the area",
          { { 3.0f, 6.0f }, { 4.0f, 15.5f }, { 9.0f, 12.2f }, { 10.0f, 4.0f } },
          { 3, 0, 7, 20 },
          true },
    };
    const juce::PathStrokeType stroke { 1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded };
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        juce::Path path;
        path.startNewSubPath (shape.points.front());
        for (size_t i = 1; i < shape.points.size(); ++i)
            path.lineTo (shape.points[i]);
        juce::Image stroked (juce::Image::ARGB, shape.area.getWidth(), shape.area.getHeight(), true,
                             juce::SoftwareImageType());
        {
            juce::Graphics g (stroked);
            g.setOrigin (-shape.area.getPosition());
            g.setColour (juce::Colours::white);
            g.strokePath (path, stroke);
        }
        std::vector<int> levels ((size_t) shape.area.getWidth() * (size_t) shape.area.getHeight());
        ResponseGraphPainter::findOutlineLevels (shape.area, shape.points.data(), shape.points.size(), shape.ends,
                                                 shape.ends, levels.data());
        int worst = 0, covered = 0;
        for (int y = 0; y < shape.area.getHeight(); ++y)
            for (int x = 0; x < shape.area.getWidth(); ++x)
            {
                const int level = levels[(size_t) (y * shape.area.getWidth() + x)];
                worst = std::max (worst, std::abs (level - stroked.getPixelAt (x, y).getAlpha()));
                covered += level;
            }
        // A level or two from the renderer's own rounding of a partly covered pixel; at
        // the area's right side the renderer moves what lies beyond it into its last
        // column's last 1/256, as does this.
        EXPECT_LE (worst, 2);
        EXPECT_GT (covered, 0);
    }
}
