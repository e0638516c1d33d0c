/*
 * Draws a two-half switch and turns the place where a press is released into a choice of half. The
 * button's toggle state is the one record of that choice: mouseUp() sets it, paintButton() reads
 * it to place the highlight and pick the brighter label. A change is announced before mouseUp()
 * returns, so listeners run inside the mouse event.
 */
#include "ui/look/ScopeSegmentedControl.h"

#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

ScopeSegmentedControl::ScopeSegmentedControl (const juce::String& a, const juce::String& b, const juce::String& tipA,
                                              const juce::String& tipB, float captionHeight)
    : juce::Button ({})
    , labelA (a)
    , labelB (b)
    , tooltipA (tipA)
    , tooltipB (tipB)
    , fontHeight (captionHeight)
{
    // A click that reaches the base class, from a key for example, has no position to choose a
    // half by, so it must not flip the state.
    setClickingTogglesState (false);
}

void ScopeSegmentedControl::mouseUp (const juce::MouseEvent& e)
{
    // The button's own release handling is replaced, so its pressed look has to
    // be let go of here, as it would do itself.
    const auto over = (e.source.isTouch() || e.source.isPen()) ? getLocalBounds().toFloat().contains (e.position)
                                                               : isMouseOver();
    // Comes before the enabled check, so a control disabled during a press still loses its pressed
    // look.
    setState (over && isEnabled() ? buttonOver : buttonNormal);

    if (! isEnabled())
        return;

    // Segment B from exactly half the width on.
    const auto selectB = e.position.x >= 0.5f * (float) getWidth();
    // With a width of 100, a release at x = 49.9 gives A and one at 50 gives B. Releasing on the
    // half already selected notifies nobody.
    if (selectB != getToggleState())
        setToggleState (selectB, juce::sendNotificationSync);
}

void ScopeSegmentedControl::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The same boundary as in mouseUp(); the two widths add up to w, so the halves meet without a
    // gap.
    const auto half = std::max (0.0f, 0.5f * w);
    const auto rest = std::max (0.0f, w - half);
    const auto onB = getToggleState();

    g.setColour (OrvanePalette::panel.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 4.0f);

    const auto x0 = onB ? half : 0.0f;
    const auto segmentWidth = onB ? rest : half;
    g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) (highlighted ? 0x8c : 0x6b)));
    // An inset of 1.5 on both sides takes 3 off the width and height; the lower limit of zero
    // keeps a tiny control from giving a negative size.
    g.fillRoundedRectangle ({ x0 + 1.5f, 1.5f, std::max (0.0f, segmentWidth - 3.0f), std::max (0.0f, h - 3.0f) }, 3.0f);

    g.setFont (KavrinTypography::Fonts::get().medium (fontHeight));
    const auto active = OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0xf2);
    const auto inactive = OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0x8c);

    g.setColour (onB ? inactive : active);
    g.drawText (labelA, juce::Rectangle<float> (0.0f, 0.0f, half, h), juce::Justification::centred, true);
    g.setColour (onB ? active : inactive);
    g.drawText (labelB, juce::Rectangle<float> (half, 0.0f, rest, h), juce::Justification::centred, true);
}

juce::String ScopeSegmentedControl::getTooltip()
{
    // The base tooltip stands in when neither half has a text; if one half has a text, the other
    // may show none.
    if (tooltipA.isEmpty() && tooltipB.isEmpty())
        return juce::Button::getTooltip();

    return getMouseXYRelative().x < getWidth() / 2 ? tooltipA : tooltipB;
}
