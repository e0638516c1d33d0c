#include "ui/graph/LayerPicture.h"

#include <cmath>

juce::Graphics& LayerPicture::begin (int width, int height, float scale)
{
    context.reset();
    tiles.clear();
    pixelScale = scale > 0.0f ? scale : 1.0f;
    const int w = std::max (1, (int) std::ceil ((float) width * pixelScale));
    const int h = std::max (1, (int) std::ceil ((float) height * pixelScale));
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    else
        image.clear (image.getBounds());

    context = std::make_unique<juce::Graphics> (image);
    if (pixelScale != 1.0f)
        context->addTransform (juce::AffineTransform::scale (pixelScale));
    return *context;
}

void LayerPicture::finish()
{
    context.reset();
    tiles.clear();
    if (! image.isValid())
        return;

    // A tile holds something when any of its pixels is not fully transparent; runs of
    // such tiles along a row are put back with one draw.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const int w = image.getWidth(), h = image.getHeight();
    const int columns = (w + kTileWidth - 1) / kTileWidth;
    std::vector<bool> used ((size_t) columns);
    for (int top = 0; top < h; top += kTileHeight)
    {
        const int bottom = std::min (top + kTileHeight, h);
        std::fill (used.begin(), used.end(), false);
        for (int y = top; y < bottom; ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                if (row[x].getAlpha() != 0)
                {
                    used[(size_t) (x / kTileWidth)] = true;
                    // The rest of this tile tells nothing more.
                    x = (x / kTileWidth + 1) * kTileWidth - 1;
                }
        }
        for (int c = 0; c < columns;)
        {
            if (! used[(size_t) c])
            {
                ++c;
                continue;
            }
            int end = c;
            while (end < columns && used[(size_t) end])
                ++end;
            const juce::Rectangle<int> area (c * kTileWidth, top, std::min (end * kTileWidth, w) - c * kTileWidth,
                                             bottom - top);
            tiles.push_back ({ image.getClippedImage (area), area.getPosition() });
            c = end;
        }
    }
}

void LayerPicture::drawOnto (juce::Graphics& g) const
{
    // An image is drawn at the opacity of the context's current colour; the layer's own
    // alpha is all it should have.
    g.setOpacity (1.0f);
    if (pixelScale == 1.0f)
    {
        for (const auto& tile : tiles)
            g.drawImageAt (tile.part, tile.at.x, tile.at.y);
        return;
    }
    // On a scaled display the whole layer goes back at once, so that no seam can show
    // where two tiles' resampling would meet.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / pixelScale));
}
