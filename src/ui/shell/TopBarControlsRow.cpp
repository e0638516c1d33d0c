/*
 * Places and paints the preset strip, undo/redo and A/B compare controls inside the top bar.
 * computeLayout() is a pure function of the size, and resized() applies its rectangles to the
 * three children, leaving the bypass rectangle without a component here.
 */
#include "ui/shell/TopBarControlsRow.h"

#include "ui/look/OrvanePalette.h"

TopBarControlsRow::Layout TopBarControlsRow::computeLayout (int width, int height)
{
    constexpr int kControlHeight = 22;
    const auto y = (height - kControlHeight) / 2;

    auto left = width;
    // Hands out width from the right edge and moves left along with it. At 500 x 40, y is 9, the
    // toggle is 64 wide at 418, and the undo pair starts at 68. Below 432 the leftmost pieces
    // shrink first.
    auto take = [&left] (int wanted)
    {
        const auto taken = juce::jlimit (0, juce::jmax (left, 0), wanted);
        left -= taken;
        return taken;
    };

    Layout layout;
    const auto bypassSlot = take (82);
    layout.bypassToggle = { width - bypassSlot, y, juce::jmax (bypassSlot - 18, 0), kControlHeight };
    take (16);
    const auto abWidth = take (30);
    layout.abCompare = { left, y, abWidth, kControlHeight };
    take (16);
    const auto stripWidth = take (224);
    layout.presetStrip = { left, y, stripWidth, kControlHeight };
    take (16);
    const auto undoWidth = take (48);
    layout.undoRedo = { left, y, undoWidth, kControlHeight };
    return layout;
}

TopBarControlsRow::TopBarControlsRow (TheOrvaneAudioProcessor& processor)
    : presetStrip (processor)
    , undoRedo (processor)
    , abCompare (processor)
{
    addAndMakeVisible (presetStrip);
    addAndMakeVisible (undoRedo);
    addAndMakeVisible (abCompare);
}

void TopBarControlsRow::paint (juce::Graphics& g) { g.fillAll (OrvanePalette::panel); }

void TopBarControlsRow::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    abCompare.setBounds (layout.abCompare);
    presetStrip.setBounds (layout.presetStrip);
    undoRedo.setBounds (layout.undoRedo);
}
