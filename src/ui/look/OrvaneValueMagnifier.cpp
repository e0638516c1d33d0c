/*
 * Shows a control's text in a bubble next to it. present() stores the target and text, lets
 * placeBubble() find the position and makes the bubble visible; timerCallback() hides it and drops
 * the target. present() stops the timer but never starts it, so the caller must start it once the
 * bubble may go.
 */
#include "ui/look/OrvaneValueMagnifier.h"

#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <cmath>

namespace
{
juce::Font bubbleFont() { return KavrinTypography::Fonts::get().medium (OrvaneValueMagnifier::kFontHeight); }
} // namespace

OrvaneValueMagnifier::OrvaneValueMagnifier()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlwaysOnTop (true);
}

juce::Rectangle<int> OrvaneValueMagnifier::placeBubble (juce::Rectangle<int> t, int textWidth, int parentWidth,
                                                        int parentHeight)
{
    auto w = textWidth + 36;
    auto h = (int) std::ceil (bubbleFont().getHeight()) + 20;

    auto left = t.getX() + t.getWidth() / 2 - w / 2;
    // With a 46 px bubble, a target at y = 40 gives 40 - 46 - 8 = -14, so the bubble moves below
    // the target.
    auto top = t.getY() - h - kGapToTarget;
    if (top < 0)
        top = t.getBottom() + kGapToTarget;

    w = std::min (w, parentWidth);
    h = std::min (h, parentHeight);
    // Clamping comes last and uses the reduced size, so the bubble stays inside the parent even
    // where it must then overlap its target.
    left = juce::jlimit (0, std::max (0, parentWidth - w), left);
    top = juce::jlimit (0, std::max (0, parentHeight - h), top);

    return { left, top, w, h };
}

void OrvaneValueMagnifier::present (juce::Component& newTarget, const juce::String& newText)
{
    stopTimer();
    target = &newTarget;
    text = newText;

    if (auto* parent = getParentComponent())
    {
        const auto targetArea = parent->getLocalArea (&newTarget, newTarget.getLocalBounds());
        const auto textWidth = (int) std::ceil (bubbleFont().getStringWidthFloat (text));
        setBounds (placeBubble (targetArea, textWidth, parent->getWidth(), parent->getHeight()));
    }

    setVisible (true);
    // Passing false leaves the keyboard focus where it is, so the arrow keys keep reaching the
    // control.
    toFront (false);
    repaint();
}

void OrvaneValueMagnifier::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (OrvanePalette::raisedSurface);
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (OrvanePalette::border);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (OrvanePalette::textPrimary);
    g.setFont (bubbleFont());
    g.drawText (text, bounds, juce::Justification::centred, false);
}

void OrvaneValueMagnifier::timerCallback()
{
    stopTimer();
    setVisible (false);
    target = nullptr;
}
