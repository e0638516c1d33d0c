#include "ui/graph/ResponseGraphPainter.h"

#include "engine/filters/FilterOutputs.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
juce::Colour withAlpha (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

// Curves: curved joints and round ends, at the thickness of their layer.
juce::PathStrokeType curveStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

const juce::Font& regularFont (float height)
{
    static const juce::Font ten = KavrinTypography::Fonts::get().regular (10.0f);
    static const juce::Font nineAndAHalf = KavrinTypography::Fonts::get().regular (9.5f);
    static const juce::Font nine = KavrinTypography::Fonts::get().regular (9.0f);
    return height >= 10.0f ? ten : (height >= 9.5f ? nineAndAHalf : nine);
}

const juce::Font& mediumTenFont()
{
    static const juce::Font font = KavrinTypography::Fonts::get().medium (10.0f);
    return font;
}

constexpr double kFrequencyLines[] = { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 };
constexpr float kLevelLines[] = { 24.0f, 12.0f, 0.0f, -12.0f, -24.0f };
const char* const kVowelLetters[] = { "A", "E", "I", "O", "U" };

bool usableFrequency (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

ResponseGraphPainter::MotionShown ResponseGraphPainter::motionShownFor (const OrvaneResponseGraphComponent& graph,
                                                                        int s) noexcept
{
    const auto& view = graph.stageViews[(size_t) s];
    if (! view.enabled)
        return MotionShown::none;
    if (s == graph.selectedStage && graph.m2ViewActive && view.m2FrequencyActive)
        return MotionShown::motion2;
    if (view.motionDepthHz > 0.0f && view.motionTarget == 0)
        return MotionShown::motion1;
    return MotionShown::none;
}

void ResponseGraphPainter::paint (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    const auto plot = graph.getPlotArea();
    g.fillAll (OrvanePalette::background);
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (plot, 6.0f);

    drawSpectrum (g, graph);

    drawGrid (g, plot);
    drawMotionRanges (g, graph, plot);
    drawAllPassBands (g, graph, plot);

    if (graph.paintWithoutShortcuts)
    {
        drawOtherStageCurves (g, graph, false);
        drawSelectedAndCompositeCurves (g, graph, false);
        drawLiveCurves (g, graph, false);
    }
    else
    {
        auto key = layerKeyFor (g, graph);
        if (graph.dragging)
        {
            for (size_t s = 0; s < (size_t) kNumStages; ++s)
                key.snapshots[s] = (int) s == graph.selectedStage ? Snapshot {} : graph.stageSnapshots[s];
            drawKeptLayer (g, otherCurvesLayer, otherCurvesKey, key,
                           [this, &graph] (juce::Graphics& layer) { drawOtherStageCurves (layer, graph, true); });
            drawSelectedAndCompositeCurves (g, graph, true);
        }
        else
        {
            // Without a drag the selected curve and the composite hold still as long as
            // the others do, and a paint of a narrow band (while audio plays) would stroke
            // each whole: one kept picture holds all the static curves.
            key.snapshots = graph.stageSnapshots;
            drawKeptLayer (g, staticCurvesLayer, staticCurvesKey, key,
                           [this, &graph] (juce::Graphics& layer)
                           {
                               drawOtherStageCurves (layer, graph, true);
                               drawSelectedAndCompositeCurves (layer, graph, true);
                           });
        }

        // Live curves change at nearly every tick while something moves; only a drag,
        // which holds them still, makes a kept picture of them pay.
        if (graph.dragging)
        {
            key = layerKeyFor (g, graph);
            key.generation = liveCurvesGeneration;
            key.m2View = graph.m2ViewActive;
            drawKeptLayer (g, liveCurvesLayer, liveCurvesKey, key,
                           [&graph] (juce::Graphics& layer) { drawLiveCurves (layer, graph, true); });
        }
        else
        {
            drawLiveCurves (g, graph, true);
        }
    }

    const float focusX = ResponseCurveCache::xForFrequency ((double) graph.currentFocusHz, plot);
    g.setColour (withAlpha (OrvanePalette::accent, 0x1a));
    g.drawLine (focusX, plot.getY(), focusX, plot.getBottom(), 1.0f);

    drawLiveTicks (g, graph, plot);
    drawNodes (g, graph);
    drawStereoSkewIndicators (g, graph, plot);
    drawMotionVowelReadout (g, graph, plot);

    g.setColour (OrvanePalette::border);
    g.drawRoundedRectangle (plot, 6.0f, 1.0f);
}

namespace
{
const juce::Colour spectrumArea = OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x38);
const juce::Colour spectrumOutline = OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x73);
// Bevelled joints: a noisy spectrum turns sharply at nearly every point, where a curved
// joint adds dozens of segments to be rasterised, and at this width the two joints
// differ by far less than a pixel.
const juce::PathStrokeType spectrumStroke { 1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded };
} // namespace

void ResponseGraphPainter::drawSpectrum (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    if (graph.paintWithoutShortcuts)
    {
        // The whole area and outline, kept inside the plot.
        const auto plot = graph.getPlotArea();
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<int> ((int) plot.getX(), (int) plot.getY(),
                                                  juce::roundToInt (plot.getWidth()),
                                                  juce::roundToInt (plot.getHeight())));
        g.setColour (spectrumArea);
        g.fillPath (graph.spectrumFillPath);
        g.setColour (spectrumOutline);
        g.strokePath (graph.spectrumLinePath, spectrumStroke);
        return;
    }

    // Piece by piece, inside each piece's columns: the plain part of the area under its
    // lowest row as a rectangle, then the area's edge and the outline inside the rows
    // they cross. Every piece lies inside the plot.
    const auto plot = graph.getPlotArea().toNearestInt();
    // A piece's picture holds the rows the paths cross at one pixel per unit; on a scaled
    // display the paths are drawn at the display's resolution instead.
    const bool pictures = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    for (int p = 0; p < graph.spectrumPieceCount; ++p)
    {
        const auto& piece = graph.spectrumPieces[(size_t) p];
        if (! g.clipRegionIntersects (piece.bounds))
            continue;
        const auto crossed = piece.bounds.withBottom (std::min (piece.bounds.getBottom(), piece.lowestRow + 2));
        if (pictures)
        {
            fillPlainSpectrumArea (g, piece.bounds.withTop (crossed.getBottom()), plot);
            if (! piece.pictureCurrent)
                makeSpectrumPicture (graph, p, crossed);
            if (piece.picture.isValid())
            {
                g.setOpacity (1.0f);
                g.drawImageAt (piece.picture, crossed.getX(), crossed.getY());
            }
            continue;
        }
        graph.makeSpectrumPiecePaths (piece);
        fillPlainSpectrumArea (g, piece.bounds.withTop (piece.lowestRow), plot);
        g.setColour (spectrumArea);
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (crossed);
        g.fillPath (piece.area);
        g.setColour (spectrumOutline);
        g.strokePath (piece.outline, spectrumStroke);
    }
}

namespace
{
// The area under the line from (0, y0) to (width, y1), row by row: adds to each row's
// cell in `rows` (row 0 at the top, `count` rows) how much of that row's part of the
// column lies under the line, in pixels; the rows wholly under it get their share by
// the width added to `wholeFrom` at the first of them. Exact: in each row the covered
// height is a linear ramp clamped to 0..1, whose mean has a closed form.
void addAreaUnderLine (float* rows, float* wholeFrom, int count, double width, double y0, double y1)
{
    if (width <= 0.0)
        return;
    // The integral of the ramp clamped to 0..1, from 0 up to g.
    const auto integral = [] (double g) { return g <= 0.0 ? 0.0 : (g < 1.0 ? 0.5 * g * g : g - 0.5); };
    const double high = std::min (y0, y1), low = std::max (y0, y1);
    const int first = std::max (0, (int) std::floor (high));
    for (int r = first; r < count; ++r)
    {
        if ((double) r >= low)
        {
            wholeFrom[r] += (float) width;
            return;
        }
        const double g0 = (double) (r + 1) - y0, g1 = (double) (r + 1) - y1;
        const double mean = std::abs (g1 - g0) > 1.0e-9 ? (integral (g1) - integral (g0)) / (g1 - g0)
                                                        : std::clamp (g0, 0.0, 1.0);
        rows[r] += (float) (width * mean);
    }
}

// Where a picture's rows are crossed by the edges of an outline filled with nonzero
// winding, as the renderer finds them: each edge split, in every row it crosses, into
// steps (more of them the more it leans), each crossing at 1/256 of a pixel with its
// signed height in 1/256 of a row. Crossings left of the picture count at its left edge.
struct RowCrossings
{
    struct Crossing
    {
        int x, level;
    };
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<std::vector<Crossing>> rows;
    std::vector<Crossing> crossings; // one row's, in x order
    std::vector<int> starts;

    void reset (juce::Rectangle<int> area)
    {
        left = area.getX();
        top = area.getY();
        w = area.getWidth();
        h = area.getHeight();
        if (rows.size() < (size_t) h)
            rows.resize ((size_t) h);
        for (int r = 0; r < h; ++r)
            rows[(size_t) r].clear();
    }

    void addEdge (juce::Point<float> a, juce::Point<float> b)
    {
        int y1 = juce::roundToInt (a.y * 256.0f) - top * 256, y2 = juce::roundToInt (b.y * 256.0f) - top * 256;
        if (y1 == y2)
            return;
        const int startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        y1 = std::max (y1, 0);
        y2 = std::min (y2, h * 256);
        const double startX = 256.0f * a.x;
        const double multiplier = (b.x - a.x) / (b.y - a.y);
        const int stepSize = std::clamp (256 / (1 + (int) std::abs (multiplier)), 1, 256);
        const int leftLimit = left * 256, rightLimit = (left + w) * 256 - 1;
        while (y1 < y2)
        {
            auto& row = rows[(size_t) (y1 >> 8)];
            const int rowEnd = std::min (y2, (y1 | 255) + 1);
            for (; y1 < rowEnd; y1 += stepSize)
            {
                const int step = std::min (stepSize, rowEnd - y1);
                const int x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
                row.push_back ({ std::clamp (x, leftLimit, rightLimit) - leftLimit, direction * step });
            }
            y1 = rowEnd;
        }
    }

    // Each pixel's level of cover, 0..255 (row by row): between crossings the winding's
    // level, a whole row counting 255 wherever the outline overlaps itself, and in each
    // pixel the mean level over its width.
    void findLevels (int* levels)
    {
        std::fill (levels, levels + (size_t) (w * h), 0);
        for (int r = 0; r < h; ++r)
        {
            // In x order: by pixel first (counted into place), then within each pixel.
            const auto& unsorted = rows[(size_t) r];
            if (unsorted.empty())
                continue;
            starts.assign ((size_t) w + 1, 0);
            for (const auto& c : unsorted)
                ++starts[(size_t) (c.x >> 8) + 1];
            for (int c = 0; c < w; ++c)
                starts[(size_t) c + 1] += starts[(size_t) c];
            crossings.resize (unsorted.size());
            for (const auto& c : unsorted)
                crossings[(size_t) starts[(size_t) (c.x >> 8)]++] = c;
            for (size_t i = 1; i < crossings.size(); ++i)
                for (size_t j = i; j > 0 && crossings[j].x < crossings[j - 1].x; --j)
                    std::swap (crossings[j], crossings[j - 1]);
            int* row = levels + (size_t) (r * w);
            int winding = 0, from = 0;
            for (size_t i = 0; i < crossings.size();)
            {
                const int x = crossings[i].x;
                const int level = std::min (255, std::abs (winding));
                if (level > 0 && x > from)
                {
                    const int first = from >> 8, last = x >> 8;
                    if (first == last)
                        row[first] += (x - from) * level;
                    else
                    {
                        row[first] += (256 - (from & 255)) * level;
                        for (int c = first + 1; c < last; ++c)
                            row[c] += 256 * level;
                        if (last < w)
                            row[last] += (x & 255) * level;
                    }
                }
                for (; i < crossings.size() && crossings[i].x == x; ++i)
                    winding += crossings[i].level;
                from = x;
            }
            for (int c = 0; c < w; ++c)
                row[c] = std::min (255, row[c] >> 8);
        }
    }
};

// A round end from one side of the stroke to the other, as the renderer outlines it:
// two curves to the point half a pixel beyond the end, each, being this small, flattened
// into three lines through the midpoints of its control points.
void addRoundEnd (RowCrossings& rows, juce::Point<float> from, juce::Point<float> to)
{
    using P = juce::Point<float>;
    const P d = (to - from) * (0.5f / from.getDistanceFrom (to));
    const P out1 { from.x + d.y, from.y - d.x }, out2 { to.x + d.y, to.y - d.x }, tip = (out1 + out2) * 0.5f;
    const auto curve = [&rows] (P a, P c1, P c2, P b)
    {
        const P m1 = (a + c1) * 0.5f, m2 = (c1 + c2) * 0.5f, m3 = (c2 + b) * 0.5f;
        const P m4 = (m1 + m2) * 0.5f, m5 = (m3 + m2) * 0.5f;
        rows.addEdge (a, m4);
        rows.addEdge (m4, m5);
        rows.addEdge (m5, b);
    };
    curve (from, from + (out1 - from) * 0.55f, out1 + (tip - out1) * 0.45f, tip);
    curve (tip, tip + (out2 - tip) * 0.55f, out2 + (to - out2) * 0.45f, to);
}

// The edges of a 1 px stroke along the points (x increasing), as the renderer outlines
// it: out along one side of the segments and back along the other, both sides joined
// across each joint by a straight bevel. Where the points hold an end of the whole
// outline it has a round end; elsewhere the outline is closed straight across, outside
// what is read.
void addStrokeEdges (RowCrossings& rows, const juce::Point<float>* points, size_t count, bool firstEnds, bool lastEnds)
{
    using P = juce::Point<float>;
    P lastN, firstA, firstN, lastB;
    bool any = false;
    for (size_t i = 0; i + 1 < count; ++i)
    {
        const P a = points[i], b = points[i + 1];
        const float length = a.getDistanceFrom (b);
        if (! (length > 0.0f))
            continue;
        const P u = (b - a) / length, n { -0.5f * u.y, 0.5f * u.x };
        if (any)
        {
            rows.addEdge (a - lastN, a - n);
            rows.addEdge (a + n, a + lastN);
        }
        else
        {
            firstA = a;
            firstN = n;
        }
        rows.addEdge (a - n, b - n);
        rows.addEdge (b + n, a + n);
        lastN = n;
        lastB = b;
        any = true;
    }
    if (! any)
        return;
    if (lastEnds)
        addRoundEnd (rows, lastB - lastN, lastB + lastN);
    else
        rows.addEdge (lastB - lastN, lastB + lastN);
    if (firstEnds)
        addRoundEnd (rows, firstA + firstN, firstA - firstN);
    else
        rows.addEdge (firstA + firstN, firstA - firstN);
}

// Lays the area in its colour at its opacity times its cover, then the outline over it
// at its opacity times its cover, both premultiplied and blended as the renderer
// blends a fill over a picture (the area's cover column by column, rows top down; the
// outline's levels row by row).
void paintSpectrumPicture (juce::Image& picture, const float* areaCover, const int* lineLevels, int w, int h)
{
    if (! picture.isValid() || picture.getWidth() != w || picture.getHeight() != h)
        picture = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    // One shade of the area for each opacity it can have.
    static const auto shades = []
    {
        std::array<juce::PixelARGB, 256> made {};
        const auto colour = spectrumArea;
        for (int alpha = 0; alpha <= colour.getAlpha(); ++alpha)
            made[(size_t) alpha] = juce::PixelARGB ((juce::uint8) alpha,
                                                    (juce::uint8) ((colour.getRed() * alpha + 127) / 255),
                                                    (juce::uint8) ((colour.getGreen() * alpha + 127) / 255),
                                                    (juce::uint8) ((colour.getBlue() * alpha + 127) / 255));
        return made;
    }();
    // The outline at each level of cover, premultiplied as the renderer scales it.
    static const auto outlines = []
    {
        std::array<juce::PixelARGB, 256> made {};
        const auto colour = spectrumOutline.getPixelARGB();
        for (juce::uint32 level = 0; level < 255; ++level)
            made[level] = juce::PixelARGB (
                (juce::uint8) ((colour.getAlpha() * level) >> 8), (juce::uint8) ((colour.getRed() * level) >> 8),
                (juce::uint8) ((colour.getGreen() * level) >> 8), (juce::uint8) ((colour.getBlue() * level) >> 8));
        made[255] = colour;
        return made;
    }();
    const float opacity = (float) spectrumArea.getAlpha();
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
    for (int r = 0; r < h; ++r)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (r));
        for (int c = 0; c < w; ++c)
        {
            auto pixel = shades[(size_t) (std::clamp (areaCover[(size_t) (c * h + r)], 0.0f, 1.0f) * opacity + 0.5f)];
            pixel.blend (outlines[(size_t) lineLevels[(size_t) (r * w + c)]]);
            row[c] = pixel;
        }
    }
}
} // namespace

void ResponseGraphPainter::findOutlineLevels (juce::Rectangle<int> area, const juce::Point<float>* points, size_t count,
                                              bool firstEnds, bool lastEnds, int* levels)
{
    static RowCrossings crossings;
    crossings.reset (area);
    addStrokeEdges (crossings, points, count, firstEnds, lastEnds);
    crossings.findLevels (levels);
}

void ResponseGraphPainter::makeSpectrumPicture (const OrvaneResponseGraphComponent& graph, int pieceIndex,
                                                juce::Rectangle<int> crossed)
{
    const auto& piece = graph.spectrumPieces[(size_t) pieceIndex];
    piece.pictureCurrent = true;
    const int w = crossed.getWidth(), h = crossed.getHeight();
    if (w <= 0 || h <= 0 || piece.lastPoint >= graph.spectrumPoints.size())
    {
        piece.picture = {};
        return;
    }

    // The area's cover of every pixel, column by column, straight from the outline's
    // segments: the renderer would spend most of its time on an area's edge finding
    // and sorting crossings that this adds up directly.
    static std::vector<float> cover, wholeFrom; // column by column, rows top down
    cover.assign ((size_t) (w * h), 0.0f);
    wholeFrom.resize ((size_t) h);
    const auto& points = graph.spectrumPoints;
    const float left = (float) crossed.getX(), top = (float) crossed.getY();
    auto segment = piece.firstPoint; // the first segment that may reach the column
    for (int c = 0; c < w; ++c)
    {
        auto* column = cover.data() + (size_t) (c * h);
        std::fill (wholeFrom.begin(), wholeFrom.end(), 0.0f);
        const float x0 = left + (float) c, x1 = x0 + 1.0f;
        while (segment < piece.lastPoint && points[segment + 1].x <= x0)
            ++segment;
        for (auto i = segment; i < piece.lastPoint && points[i].x < x1; ++i)
        {
            const auto a = points[i], b = points[i + 1];
            if (b.x <= a.x)
                continue;
            const float from = std::max (a.x, x0), to = std::min (b.x, x1);
            const auto yAt = [&] (float x) { return (double) (a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) - top); };
            addAreaUnderLine (column, wholeFrom.data(), h, (double) (to - from), yAt (from), yAt (to));
        }
        float whole = 0.0f;
        for (int r = 0; r < h; ++r)
        {
            whole += wholeFrom[(size_t) r];
            column[r] += whole;
        }
    }

    // The outline's cover of every pixel, from where its edges cross the rows.
    static std::vector<int> line;
    line.resize ((size_t) (w * h));
    findOutlineLevels (crossed, points.data() + piece.firstPoint, piece.lastPoint + 1 - piece.firstPoint,
                       piece.firstPoint == 0, piece.lastPoint + 1 == points.size(), line.data());
    paintSpectrumPicture (piece.picture, cover.data(), line.data(), w, h);
}

void ResponseGraphPainter::fillPlainSpectrumArea (juce::Graphics& g, juce::Rectangle<int> r, juce::Rectangle<int> plot)
{
    if (r.isEmpty())
        return;
    // Under the spectrum lies the bare panel, one opaque colour but in the plot's rounded
    // corners: there the area is laid over what shows, elsewhere the panel with the area
    // laid over it, as the renderer blends it, is filled opaque (far less work per pixel).
    static const juce::Colour areaOverPanel = []
    {
        juce::Image pixel (juce::Image::ARGB, 1, 1, false, juce::SoftwareImageType());
        juce::Graphics blend (pixel);
        blend.fillAll (OrvanePalette::panel);
        blend.fillAll (spectrumArea);
        return pixel.getPixelAt (0, 0);
    }();

    constexpr int kCorner = 6; // the plot's corner radius
    juce::RectangleList<int> opaque (r);
    g.setColour (spectrumArea);
    for (const auto& corner :
         { plot.withSize (kCorner, kCorner), plot.withLeft (plot.getRight() - kCorner).withHeight (kCorner),
           plot.withTop (plot.getBottom() - kCorner).withWidth (kCorner),
           plot.withTrimmedLeft (plot.getWidth() - kCorner).withTrimmedTop (plot.getHeight() - kCorner) })
    {
        const auto overlap = r.getIntersection (corner);
        if (overlap.isEmpty())
            continue;
        g.fillRect (overlap);
        opaque.subtract (corner);
    }
    g.setColour (areaOverPanel);
    g.fillRectList (opaque);
}

bool ResponseGraphPainter::LayerKey::operator== (const LayerKey& o) const noexcept
{
    if (width != o.width || height != o.height || scale != o.scale || selected != o.selected
        || curvesPlot != o.curvesPlot || generation != o.generation || m2View != o.m2View)
        return false;
    for (size_t s = 0; s < snapshots.size(); ++s)
        if (snapshots[s] != o.snapshots[s])
            return false;
    return true;
}

void ResponseGraphPainter::drawKeptLayer (juce::Graphics& g, LayerPicture& picture, LayerKey& pictureKey,
                                          const LayerKey& key, const std::function<void (juce::Graphics&)>& drawLayer)
{
    if (! (key == pictureKey))
    {
        drawLayer (picture.begin (key.width, key.height, key.scale));
        picture.finish();
        pictureKey = key;
        ++curveLayerPaints;
    }
    picture.drawOnto (g);
}

ResponseGraphPainter::LayerKey ResponseGraphPainter::layerKeyFor (juce::Graphics& g,
                                                                  const OrvaneResponseGraphComponent& graph)
{
    LayerKey key;
    key.width = graph.getWidth();
    key.height = graph.getHeight();
    key.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    key.selected = graph.selectedStage;
    key.curvesPlot = graph.curves.getStaticPlot();
    return key;
}

void ResponseGraphPainter::drawGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setFont (regularFont (10.0f));
    for (double f : kFrequencyLines)
    {
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        g.setColour (OrvanePalette::border);
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
        const auto label = f < 1000.0 ? juce::String ((int) f) : juce::String ((int) (f / 1000.0)) + "k";
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (x - 15.0f, plot.getBottom() - 14.0f, 30.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    g.setFont (regularFont (9.5f));
    for (float db : kLevelLines)
    {
        const float y = ResponseCurveCache::yForLevel (db, plot);
        if (db == 0.0f)
        {
            g.setColour (OrvanePalette::border.brighter (0.3f));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.5f);
        }
        else
        {
            g.setColour (withAlpha (OrvanePalette::border, 0x8c));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.0f);
        }
        const auto label = (db > 0.0f ? juce::String ("+") : juce::String()) + juce::String ((int) db);
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (17.0f, y - 7.0f, 28.0f, 14.0f), juce::Justification::centredLeft,
                    true);
    }
}

void ResponseGraphPainter::drawMotionRanges (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                             juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto shown = motionShownFor (graph, s);
        if (shown == MotionShown::none)
            continue;
        const auto& view = graph.stageViews[(size_t) s];
        const bool selected = s == graph.selectedStage;
        const float low = shown == MotionShown::motion2 ? view.m2RangeLowHz : view.motionRangeLowHz;
        const float high = shown == MotionShown::motion2 ? view.m2RangeHighHz : view.motionRangeHighHz;
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        const float x1 = ResponseCurveCache::xForFrequency ((double) low, plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) high, plot);
        const float t = selected ? 1.5f : 1.0f, e = selected ? 4.0f : 2.5f;
        g.setColour (withAlpha (OrvanePalette::brandPink, selected ? 0x8c : 0x2e));
        g.drawLine (x1, y, x2, y, t);
        g.drawLine (x1, y - e, x1, y + e, t);
        g.drawLine (x2, y - e, x2, y + e, t);
    }
}

void ResponseGraphPainter::drawAllPassBands (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                             juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        const auto& view = graph.stageViews[i];
        if (! FilterTypes::isAllPass (graph.stageSnapshots[i].filterType) || ! view.enabled)
            continue;
        const float x1 = ResponseCurveCache::xForFrequency ((double) view.allPassBandLowHz, plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) view.allPassBandHighHz, plot);
        if (x1 < x2)
        {
            g.setColour (withAlpha (OrvanePalette::brandPink, s == graph.selectedStage ? 0x24 : 0x0f));
            g.fillRect (juce::Rectangle<float> (x1, plot.getY(), x2 - x1, plot.getHeight()));
        }
    }
}

const juce::Path& ResponseGraphPainter::thinnedPath (const OrvaneResponseGraphComponent& graph, int stage)
{
    const auto index = (size_t) (stage + 1);
    const auto& full = stage < 0 ? graph.compositePath : graph.stagePaths[(size_t) stage];
    auto& thinned = stage < 0 ? drawnCompositePath : drawnStagePaths[(size_t) stage];
    if (drawnPathStale[index])
    {
        ResponseCurveCache::thinForDrawing (full, kThinningTolerance, thinned);
        drawnPathStale[index] = false;
    }
    return thinned;
}

void ResponseGraphPainter::drawOtherStageCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                 bool thinned)
{
    g.setColour (withAlpha (OrvanePalette::accent, 0x33));
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].enabled)
            g.strokePath (thinned ? thinnedPath (graph, s) : graph.stagePaths[(size_t) s], curveStroke (1.0f));
}

void ResponseGraphPainter::drawSelectedAndCompositeCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                           bool thinned)
{
    if (graph.selectedStage >= 0 && graph.selectedStage < kNumStages
        && graph.stageViews[(size_t) graph.selectedStage].enabled)
    {
        g.setColour (withAlpha (OrvanePalette::accent, 0xd9));
        g.strokePath (thinned ? thinnedPath (graph, graph.selectedStage)
                              : graph.stagePaths[(size_t) graph.selectedStage],
                      curveStroke (1.8f));
    }

    g.setColour (withAlpha (OrvanePalette::textPrimary, 0xcc));
    g.strokePath (thinned ? thinnedPath (graph, -1) : graph.compositePath, curveStroke (1.8f));
}

void ResponseGraphPainter::drawLiveCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph, bool thinned)
{
    const auto& paths = thinned ? graph.drawnStageLivePaths : graph.stageLivePaths;
    g.setColour (withAlpha (OrvanePalette::brandPink, 0x8c));
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].livePathValid)
            g.strokePath (paths[(size_t) s], curveStroke (1.1f));

    // Motion 2's curve takes the place of Motion 1's while the selected stage shows it.
    const juce::Path* selected = nullptr;
    if (graph.m2ViewActive && graph.m2LivePathValid && graph.m2LivePathStage == graph.selectedStage)
        selected = thinned ? &graph.drawnM2LivePath : &graph.m2LivePath;
    else if (graph.livePathValid && graph.livePathStage == graph.selectedStage)
        selected = thinned ? &graph.drawnLivePath : &graph.livePath;
    if (selected != nullptr)
    {
        g.setColour (withAlpha (OrvanePalette::brandPink, 0xa6));
        g.strokePath (*selected, curveStroke (1.3f));
    }
}

void ResponseGraphPainter::drawLiveTicks (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                          juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto shown = motionShownFor (graph, s);
        if (shown == MotionShown::none || ! view.liveValid)
            continue;
        const bool selected = s == graph.selectedStage;
        const float hz = shown == MotionShown::motion2 ? view.liveM2FrequencyHz : view.liveFrequencyHz;
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        const float e = selected ? 5.0f : 3.0f;
        g.setColour (withAlpha (OrvanePalette::brandPink, selected ? 0xbf : 0x4c));
        g.drawLine (x, y - e, x, y + e, selected ? 2.0f : 1.3f);
    }
}

void ResponseGraphPainter::drawNodes (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    const auto drawNode = [&] (int s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto centre = graph.getNodeCentre (s);
        const bool selected = s == graph.selectedStage;
        const bool dragged = graph.dragging && graph.dragNode == s;
        float r = 6.0f;
        if (selected || dragged)
        {
            r = 8.0f;
            g.setColour (withAlpha (OrvanePalette::accent, dragged ? 0x3d : 0x29));
            g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre));
        }
        else if (s == graph.hoveredNode)
        {
            g.setColour (withAlpha (OrvanePalette::accent, 0x14));
            g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre));
        }

        const float alpha = selected ? 1.0f : (view.enabled ? 0.6f : 0.3f);
        g.setColour (OrvanePalette::accent.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
        g.setColour (OrvanePalette::background.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (3.5f, 3.5f).withCentre (centre));

        if (selected)
        {
            g.setColour (OrvanePalette::textPrimary);
            g.setFont (mediumTenFont());
        }
        else
        {
            g.setColour (OrvanePalette::textMuted.withAlpha (view.enabled ? 1.0f : 0.5f));
            g.setFont (regularFont (10.0f));
        }
        g.drawText (juce::String (s + 1), juce::Rectangle<float> (centre.x - 9.0f, centre.y - r - 16.0f, 18.0f, 13.0f),
                    juce::Justification::centred, true);
    };

    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage)
            drawNode (s);
    if (graph.selectedStage >= 0 && graph.selectedStage < kNumStages)
        drawNode (graph.selectedStage);
}

void ResponseGraphPainter::drawStereoSkewIndicators (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                     juce::Rectangle<float> plot)
{
    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto& view = graph.stageViews[(size_t) graph.selectedStage];
    const float left = view.liveLeftFrequencyHz, right = view.liveRightFrequencyHz;
    if (! view.liveValid || ! usableFrequency (left) || ! usableFrequency (right) || std::abs (left - right) < 0.5f)
        return;

    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
    g.setFont (regularFont (9.0f));
    for (const auto& [hz, letter] : { std::pair<float, const char*> { left, "L" }, { right, "R" } })
    {
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        if (x < plot.getX() || x > plot.getRight())
            continue;
        g.setColour (withAlpha (OrvanePalette::accent, 0x8c));
        g.drawLine (x, y - 13.0f, x, y + 13.0f, 1.2f);
        g.setColour (withAlpha (OrvanePalette::textMuted, 0xd9));
        g.drawText (letter, juce::Rectangle<float> (x - 9.0f, y + 14.0f, 18.0f, 11.0f), juce::Justification::centred,
                    true);
    }
}

void ResponseGraphPainter::drawMotionVowelReadout (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                   juce::Rectangle<float> plot)
{
    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto i = (size_t) graph.selectedStage;
    const auto& view = graph.stageViews[i];
    if (! view.enabled || view.motionTarget != 3 || ! view.motionMovesStage || ! view.liveValid
        || ! FilterTypes::isFormant (graph.stageSnapshots[i].filterType))
        return;

    const float v = std::isfinite (view.liveFormantVowel) ? std::clamp (view.liveFormantVowel, 0.0f, 4.0f) : 0.0f;
    const int row = std::clamp ((int) std::floor (v), 0, 3);
    const float q = v - (float) row;
    juce::String text;
    if (q < 0.005f)
        text = kVowelLetters[row];
    else if (q > 0.995f)
        text = kVowelLetters[row + 1];
    else
        text = juce::String (kVowelLetters[row]) + " -> " + kVowelLetters[row + 1] + " "
               + juce::String ((int) std::round (100.0f * q)) + "%";

    const float x = ResponseCurveCache::xForFrequency ((double) view.liveFrequencyHz, plot);
    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
    g.setFont (regularFont (10.0f));
    g.setColour (withAlpha (OrvanePalette::brandPink, 0xbf));
    g.drawText (text, juce::Rectangle<float> (x - 30.0f, y + 26.0f, 60.0f, 12.0f), juce::Justification::centred, true);
}

//==============================================================================
void ResponseGraphLiveArea::reset (int componentWidth)
{
    const auto bands = (size_t) std::max (0, (componentWidth + kBandWidth - 1) / kBandWidth);
    top.assign (bands, std::numeric_limits<float>::max());
    bottom.assign (bands, std::numeric_limits<float>::lowest());
}

void ResponseGraphLiveArea::addRect (juce::Rectangle<float> area)
{
    if (top.empty() || ! (area.getWidth() >= 0.0f && area.getHeight() >= 0.0f))
        return;
    const auto last = (int) top.size() - 1;
    const auto first = std::clamp ((int) std::floor (area.getX() / (float) kBandWidth), 0, last);
    const auto end = std::clamp ((int) std::floor (area.getRight() / (float) kBandWidth), 0, last);
    if (area.getRight() < 0.0f || area.getX() > (float) (kBandWidth * (last + 1)))
        return;
    for (auto b = (size_t) first; b <= (size_t) end; ++b)
    {
        top[b] = std::min (top[b], area.getY());
        bottom[b] = std::max (bottom[b], area.getBottom());
    }
}

void ResponseGraphLiveArea::addPath (const juce::Path& path, float margin)
{
    juce::Path::Iterator i (path);
    float x = 0.0f, y = 0.0f;
    while (i.next())
    {
        // The graph's paths are lines only; a curve's control points are taken as corners.
        if (i.elementType == juce::Path::Iterator::startNewSubPath)
        {
            x = i.x1;
            y = i.y1;
            addRect (juce::Rectangle<float> (x, y, 0.0f, 0.0f).expanded (margin));
            continue;
        }
        if (i.elementType == juce::Path::Iterator::closePath)
            continue;
        float toX = i.x1, toY = i.y1;
        if (i.elementType == juce::Path::Iterator::quadraticTo)
        {
            toX = i.x2;
            toY = i.y2;
            addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (x, i.x1), std::min (y, i.y1),
                                                                 std::max (x, i.x1), std::max (y, i.y1))
                         .expanded (margin));
        }
        else if (i.elementType == juce::Path::Iterator::cubicTo)
        {
            toX = i.x3;
            toY = i.y3;
            addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (i.x1, i.x2), std::min (i.y1, i.y2),
                                                                 std::max (i.x1, i.x2), std::max (i.y1, i.y2))
                         .expanded (margin));
        }
        addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (x, toX), std::min (y, toY), std::max (x, toX),
                                                             std::max (y, toY))
                     .expanded (margin));
        x = toX;
        y = toY;
    }
}

juce::RectangleList<int> ResponseGraphLiveArea::changedBetween (const ResponseGraphLiveArea& before,
                                                                const ResponseGraphLiveArea& after, int componentHeight)
{
    juce::RectangleList<int> changed;
    juce::Rectangle<int> pending;
    const auto flush = [&]
    {
        if (! pending.isEmpty())
            changed.addWithoutMerging (pending);
        pending = {};
    };
    const auto bands = std::min (before.top.size(), after.top.size());
    for (size_t b = 0; b < bands; ++b)
    {
        const auto topY = std::max (0.0f, std::min (before.top[b], after.top[b]));
        const auto bottomY = std::min ((float) componentHeight, std::max (before.bottom[b], after.bottom[b]));
        if (! (topY < bottomY))
        {
            flush();
            continue;
        }
        const auto y = (int) std::floor (topY);
        const juce::Rectangle<int> band ((int) b * kBandWidth, y, kBandWidth, (int) std::ceil (bottomY) - y);
        if (pending.isEmpty())
        {
            pending = band;
            continue;
        }
        // One larger area where it is hardly larger than the two: fewer, bigger repaints.
        const auto joined = pending.getUnion (band);
        const auto area = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
        if (area (joined) * 4 <= (area (pending) + area (band)) * 5)
            pending = joined;
        else
        {
            flush();
            pending = band;
        }
    }
    flush();
    return changed;
}

void ResponseGraphPainter::findLiveArea (const OrvaneResponseGraphComponent& graph, ResponseGraphLiveArea& area)
{
    // Wider than any stroke's half width and its edge smoothing.
    constexpr float kMargin = 3.0f;
    area.reset (graph.getWidth());
    const auto plot = graph.getPlotArea();

    area.addPath (graph.drawnSpectrumLinePath, kMargin);

    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].livePathValid)
            area.addPath (graph.drawnStageLivePaths[(size_t) s], kMargin);
    if (graph.m2ViewActive && graph.m2LivePathValid && graph.m2LivePathStage == graph.selectedStage)
        area.addPath (graph.drawnM2LivePath, kMargin);
    else if (graph.livePathValid && graph.livePathStage == graph.selectedStage)
        area.addPath (graph.drawnLivePath, kMargin);

    // The live ticks, as drawLiveTicks draws them.
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto shown = motionShownFor (graph, s);
        if (shown == MotionShown::none || ! view.liveValid)
            continue;
        const float hz = shown == MotionShown::motion2 ? view.liveM2FrequencyHz : view.liveFrequencyHz;
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        const float e = s == graph.selectedStage ? 5.0f : 3.0f;
        area.addRect (juce::Rectangle<float>::leftTopRightBottom (x, y - e, x, y + e).expanded (kMargin));
    }

    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto i = (size_t) graph.selectedStage;
    const auto& view = graph.stageViews[i];
    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);

    // The stereo-skew markers and their letters, as drawStereoSkewIndicators draws them.
    const float left = view.liveLeftFrequencyHz, right = view.liveRightFrequencyHz;
    if (view.liveValid && usableFrequency (left) && usableFrequency (right) && std::abs (left - right) >= 0.5f)
        for (const float hz : { left, right })
        {
            const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
            if (x < plot.getX() || x > plot.getRight())
                continue;
            area.addRect (juce::Rectangle<float>::leftTopRightBottom (x - 9.0f, y - 13.0f, x + 9.0f, y + 25.0f)
                              .expanded (kMargin));
        }

    // The vowel readout, as drawMotionVowelReadout draws it.
    if (view.enabled && view.motionTarget == 3 && view.motionMovesStage && view.liveValid
        && FilterTypes::isFormant (graph.stageSnapshots[i].filterType))
    {
        const float x = ResponseCurveCache::xForFrequency ((double) view.liveFrequencyHz, plot);
        area.addRect (juce::Rectangle<float> (x - 30.0f, y + 26.0f, 60.0f, 12.0f).expanded (kMargin));
    }
}
