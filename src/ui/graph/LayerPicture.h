#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A layer of a picture drawn once and then put back over what lies beneath it at
// every paint, for layers that change far less often than the rest of the picture.
//
// Most of such a layer is usually empty (thin curves over a large area), and putting
// a see-through pixel back costs as much as an opaque one; so after drawing, the
// layer is cut into tiles and only the tiles with something on them are drawn back.
// The picture holds the layer at the context's pixel scale, so it stays sharp on a
// scaled display. Message thread only.
class LayerPicture
{
public:
    // Starts the layer again, cleared, for a component of this size at this pixel
    // scale; draw into the returned context in component coordinates, then call finish.
    juce::Graphics& begin (int width, int height, float scale);
    void finish();

    // Draws the layer over what the context shows at the component's origin (at full
    // opacity: the context's colour is left opaque).
    void drawOnto (juce::Graphics& g) const;

    // How many tiles hold something (for tests and benchmarks).
    int getNumTilesDrawn() const noexcept { return (int) tiles.size(); }

    static constexpr int kTileWidth = 16;
    static constexpr int kTileHeight = 8;

private:
    juce::Image image;
    float pixelScale = 1.0f;
    std::unique_ptr<juce::Graphics> context;
    // Runs of neighbouring tiles in one row that hold something, as parts of the image.
    struct Tile
    {
        juce::Image part;
        juce::Point<int> at;
    };
    std::vector<Tile> tiles;
};
