#include "ui/shell/KeyboardFocusRing.h"

#include "ui/look/OrvanePalette.h"

void KeyboardFocusRing::paint (juce::Graphics& g, const juce::Component& control) const
{
    if (! visible)
        return;

    const auto w = (float) control.getWidth();
    const auto h = (float) control.getHeight();
    g.setColour (OrvanePalette::textMuted.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle ({ 0.6f, 0.6f, juce::jmax (w - 1.2f, 0.0f), juce::jmax (h - 1.2f, 0.0f) }, 3.0f, 1.2f);
}
