#include "ui/graph/SpectrumPictures.h"

#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour areaColour = OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x38);
const juce::Colour outlineColour = OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x73);
// Bevelled joints: a noisy spectrum turns sharply at nearly every point, where a curved
// joint adds dozens of segments to be rasterised, and at this width the two joints
// differ by far less than a pixel.
const juce::PathStrokeType outlineStroke { 1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded };

// A 1 px stroke with round ends, and its edge smoothing, stays within a pixel and a
// half of its segments: points this far outside a piece's columns bound the segments
// that can reach them, and rows this far from the outline's highest and lowest points
// bound the rows it crosses.
constexpr float kReach = 2.0f;

// The spectrum's clip: the plot's whole pixels (the plot lies on whole pixels of the
// component).
juce::Rectangle<int> plotPixels (juce::Rectangle<float> plot)
{
    return { (int) plot.getX(), (int) plot.getY(), juce::roundToInt (plot.getWidth()),
             juce::roundToInt (plot.getHeight()) };
}
} // namespace

void SpectrumPictures::setOutline (const juce::Path& outline, juce::Rectangle<float> newPlot)
{
    plot = newPlot;
    points.clear();
    for (juce::Path::Iterator i (outline); i.next();)
        if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ i.x1, i.y1 });
    pieceCount = 0;
    const auto n = points.size();
    if (n < 2)
        return;

    const int left = (int) plot.getX(), right = (int) plot.getRight();
    pieceCount = (size_t) std::max (0, (right - left + kPieceWidth - 1) / kPieceWidth);
    if (pieces.size() < pieceCount)
        pieces.resize (pieceCount);

    size_t first = 0;
    for (size_t p = 0; p < pieceCount; ++p)
    {
        auto& piece = pieces[p];
        piece.left = left + (int) p * kPieceWidth;
        piece.right = std::min (right, piece.left + kPieceWidth);
        while (first + 1 < n && points[first + 1].x <= (float) piece.left - kReach)
            ++first;
        auto last = first;
        while (last + 1 < n && points[last].x < (float) piece.right + kReach)
            ++last;
        piece.firstPoint = first;
        piece.lastPoint = last;
        piece.highest = piece.lowest = points[first].y;
        for (auto i = first; i <= last; ++i)
        {
            piece.highest = std::min (piece.highest, points[i].y);
            piece.lowest = std::max (piece.lowest, points[i].y);
        }
        piece.current = false;
    }
}

SpectrumPictures::Layout SpectrumPictures::layoutOf (size_t index, float scale) const noexcept
{
    const auto& piece = pieces[index];
    const bool first = index == 0, last = index + 1 == pieceCount;
    const float left = (float) piece.left * scale, right = (float) piece.right * scale;
    const int x0 = first ? (int) std::floor (left) : juce::roundToInt (left);
    const int x1 = last ? (int) std::ceil (right) : juce::roundToInt (right);
    const float top = plot.getY() * scale, bottom = plot.getBottom() * scale;
    const int y0 = std::clamp ((int) std::floor ((piece.highest - kReach) * scale), (int) std::floor (top),
                               (int) std::ceil (bottom));
    const int cut = std::clamp ((int) std::ceil ((piece.lowest + kReach) * scale), y0, (int) std::ceil (bottom));
    return { juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, cut),
             juce::Rectangle<float>::leftTopRightBottom (first ? left : (float) x0, (float) cut,
                                                         last ? right : (float) x1, std::max ((float) cut, bottom)) };
}

void SpectrumPictures::draw (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != picturesScale)
    {
        for (auto& piece : pieces)
            piece.current = false;
        picturesScale = scale;
    }
    if (pieceCount == 0)
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plotPixels (plot));
    // On a scaled display the pieces are placed in the display's own pixels: pictures
    // put back pixel for pixel, and the plain areas' edges between pixels.
    if (scale != 1.0f)
    {
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    }
    for (size_t p = 0; p < pieceCount; ++p)
    {
        auto& piece = pieces[p];
        const auto layout = layoutOf (p, scale);
        if (! g.clipRegionIntersects (layout.picture.getUnion (layout.plain.getSmallestIntegerContainer())))
            continue;
        if (! piece.current)
            makePicture (piece, layout, scale);
        if (piece.shown.isValid())
        {
            // An image is drawn at the opacity of the context's colour.
            g.setOpacity (1.0f);
            g.drawImageAt (piece.shown, piece.pictureArea.getX(), piece.pictureArea.getY());
        }
        fillPlainArea (g, layout.plain, scale);
    }
}

void SpectrumPictures::makePicture (Piece& piece, const Layout& layout, float scale)
{
    piece.current = true;
    piece.pictureArea = layout.picture;
    const int w = layout.picture.getWidth(), h = layout.picture.getHeight();
    if (w <= 0 || h <= 0 || piece.lastPoint >= points.size())
    {
        piece.drawn = piece.shown = {};
        return;
    }
    if (piece.drawn.isValid() && piece.drawn.getWidth() == w + 1 && piece.drawn.getHeight() == h)
        piece.drawn.clear (piece.drawn.getBounds());
    else
        piece.drawn = juce::Image (juce::Image::ARGB, w + 1, h, true, juce::SoftwareImageType());
    piece.shown = piece.drawn.getClippedImage ({ w, h });

    // The area is closed along the plot's bottom, as the whole area is.
    outlinePath.clear();
    areaPath.clear();
    for (auto i = piece.firstPoint; i <= piece.lastPoint; ++i)
    {
        if (i == piece.firstPoint)
        {
            outlinePath.startNewSubPath (points[i]);
            areaPath.startNewSubPath (points[i]);
        }
        else
        {
            outlinePath.lineTo (points[i]);
            areaPath.lineTo (points[i]);
        }
    }
    areaPath.lineTo (points[piece.lastPoint].x, plot.getBottom());
    areaPath.lineTo (points[piece.firstPoint].x, plot.getBottom());
    areaPath.closeSubPath();

    juce::Graphics picture (piece.drawn);
    picture.addTransform (juce::AffineTransform::scale (scale).translated (
        juce::Point<int> (-layout.picture.getX(), -layout.picture.getY())));
    picture.setColour (areaColour);
    picture.fillPath (areaPath);
    picture.setColour (outlineColour);
    picture.strokePath (outlinePath, outlineStroke);
}

void SpectrumPictures::fillPlainArea (juce::Graphics& g, juce::Rectangle<float> area, float scale) const
{
    if (area.isEmpty())
        return;
    // An edge between pixels (the plot's, on a scaled display) is smoothed as the whole
    // area's is.
    const auto r = area.toNearestInt();
    if (r.toFloat() != area)
    {
        g.setColour (areaColour);
        g.fillRect (area);
        return;
    }

    // Under the spectrum lies the bare panel, one opaque colour but in the plot's rounded
    // corners: there the area is laid over what shows, elsewhere the panel with the area
    // laid over it, as the renderer blends it, is filled opaque (far less work per pixel).
    static const juce::Colour areaOverPanel = []
    {
        juce::Image pixel (juce::Image::ARGB, 1, 1, false, juce::SoftwareImageType());
        juce::Graphics blend (pixel);
        blend.fillAll (OrvanePalette::panel);
        blend.fillAll (areaColour);
        return pixel.getPixelAt (0, 0);
    }();

    const auto panel = (plot * scale).getSmallestIntegerContainer();
    const int corner = (int) std::ceil (6.0f * scale); // the plot's corner radius
    juce::RectangleList<int> opaque (r);
    g.setColour (areaColour);
    for (const auto& square :
         { panel.withSize (corner, corner), panel.withLeft (panel.getRight() - corner).withHeight (corner),
           panel.withTop (panel.getBottom() - corner).withWidth (corner),
           panel.withTrimmedLeft (panel.getWidth() - corner).withTrimmedTop (panel.getHeight() - corner) })
    {
        const auto overlap = r.getIntersection (square);
        if (overlap.isEmpty())
            continue;
        g.fillRect (overlap);
        opaque.subtract (square);
    }
    g.setColour (areaOverPanel);
    g.fillRectList (opaque);
}

void SpectrumPictures::drawWhole (juce::Graphics& g, const juce::Path& area, const juce::Path& outline,
                                  juce::Rectangle<float> plot)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plotPixels (plot));
    g.setColour (areaColour);
    g.fillPath (area);
    g.setColour (outlineColour);
    g.strokePath (outline, outlineStroke);
}
