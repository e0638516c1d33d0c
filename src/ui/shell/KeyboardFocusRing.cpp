/*
 * Draws the outline only while visible is set, so the owner's calls to update decide whether paint
 * does anything.
 */
#include "ui/shell/KeyboardFocusRing.h"

#include "ui/look/OrvanePalette.h"

void KeyboardFocusRing::paint (juce::Graphics& g, const juce::Component& control) const
{
    if (visible)
        paintRing (g, control.getLocalBounds().toFloat());
}

void KeyboardFocusRing::paintRing (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (OrvanePalette::textMuted.withAlpha ((juce::uint8) 0x8c));
    // Moved in by 0.6, half the 1.2 stroke: a 20 wide area gets an 18.8 wide outline.
    g.drawRoundedRectangle ({ area.getX() + 0.6f, area.getY() + 0.6f, juce::jmax (area.getWidth() - 1.2f, 0.0f),
                              juce::jmax (area.getHeight() - 1.2f, 0.0f) },
                            3.0f, 1.2f);
}
