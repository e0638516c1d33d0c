/*
 * Paints the sync switch in three looks, where the on state takes precedence over hovering, so an
 * active switch looks the same with or without the pointer over it.
 */
#include "ui/stages/TempoSyncToggleControl.h"

#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

TempoSyncToggleControl::TempoSyncToggleControl() { setClickingTogglesState (true); }

TempoSyncToggleControl::~TempoSyncToggleControl() = default;

void TempoSyncToggleControl::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    constexpr float corner = 3.0f;
    const auto r = getLocalBounds().toFloat();

    // This translucent base is painted in all states; the accent or hover fill then goes over it
    // with the same corner radius, so the shapes coincide.
    g.setColour (OrvanePalette::panel.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (r, corner);

    auto textColour = OrvanePalette::textMuted;
    if (getToggleState())
    {
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (r, corner);
        textColour = OrvanePalette::textPrimary;
    }
    else if (highlighted)
    {
        g.setColour (OrvanePalette::border.brighter (0.15f));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (textColour);
    g.setFont (KavrinTypography::Fonts::get().medium (7.5f));
    g.drawText ("SYNC", r, juce::Justification::centred, false);
}
