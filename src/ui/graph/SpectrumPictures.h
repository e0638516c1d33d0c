#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The output spectrum's area and outline as the response graph draws them: inside the
// plot, the area under the outline down to the plot's bottom in a faint colour and the
// outline over it.
//
// Drawn in pieces a few dozen columns wide. The renderer's work for a path grows with
// the rows of the area it may touch: a piece's picture holds only the rows its part of
// the outline crosses, and under them the area is one plain rectangle. Each piece's
// picture is filled by the framework's renderer once per new outline (or pixel scale),
// from the segments that can reach its columns, so that inside them it shows what the
// whole outline would; every paint in between only puts it back. The pieces are laid
// out in the display's pixels, so that on a scaled display their edges fall between
// pixels and no seam can show. Message thread only.
class SpectrumPictures
{
public:
    static constexpr int kPieceWidth = 64;

    // A new outline (its points' x increasing) over the plot: the pieces are laid out
    // again, and each one's picture is made when it is next drawn.
    void setOutline (const juce::Path& outline, juce::Rectangle<float> plot);

    // Draws area and outline inside the plot (in component coordinates).
    void draw (juce::Graphics& g);

    // The same drawn straight from the whole paths, for comparison.
    static void drawWhole (juce::Graphics& g, const juce::Path& area, const juce::Path& outline,
                           juce::Rectangle<float> plot);

private:
    struct Piece
    {
        // The piece's columns (component pixels), and the range of its outline's
        // points and heights that can reach them.
        int left = 0, right = 0;
        size_t firstPoint = 0, lastPoint = 0;
        float highest = 0.0f, lowest = 0.0f;
        // The picture, where it lies in the display's pixels, and whether it shows the
        // present outline at the present scale. The renderer moves what lies right of an
        // image into its last column, a little short of the whole: the picture is drawn
        // one column wider than its part that is shown.
        juce::Image drawn, shown;
        juce::Rectangle<int> pictureArea;
        bool current = false;
    };

    // Where a piece's picture and the plain area under it lie in the display's pixels.
    // Between pieces the edges fall between pixels; at the plot's own edges, which on a
    // scaled display may cut pixels, the picture takes in the pixel cut and the plain
    // area ends where the plot does, as the whole area would.
    struct Layout
    {
        juce::Rectangle<int> picture;
        juce::Rectangle<float> plain;
    };
    Layout layoutOf (size_t piece, float scale) const noexcept;
    void makePicture (Piece& piece, const Layout& layout, float scale);
    void fillPlainArea (juce::Graphics& g, juce::Rectangle<float> area, float scale) const;

    std::vector<juce::Point<float>> points;
    juce::Path outlinePath, areaPath; // a piece's, kept for their storage
    std::vector<Piece> pieces;
    size_t pieceCount = 0;
    juce::Rectangle<float> plot;
    float picturesScale = 0.0f;
};
