/*
 * Draws the interface's sliders, knobs, tooltips and call-out boxes and supplies its button, alert
 * and menu fonts. A linear slider goes to one of two custom painters when it carries the matching
 * property, and to the stock JUCE V4 drawing otherwise. Tooltip text is laid out twice by the same
 * method, once to size the window and once to paint it, so both steps must agree on width and
 * padding. No drawing method keeps state for the next call: each works from its arguments, the
 * slider, the palette and the colour table.
 */
#include "ui/look/OrvaneLookAndFeel.h"

#include "ui/look/ClosedPopupRepaint.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"

#include <cmath>

namespace
{
namespace Palette = KavrinGUIPalette;

// Limits the text alone. The padding is added on top, so text that fills the line makes a tooltip
// 382 + 2 * 9 = 400 px wide.
constexpr float kTooltipMaxWidth = 382.0f;
constexpr int kTooltipPadX = 9;
constexpr int kTooltipPadY = 7;

const KavrinTypography::Fonts& fonts() { return KavrinTypography::Fonts::get(); }

// The fallback applies only when the key is absent, where getVarPointer returns null. A property
// that is set but isn't a number goes through var's own conversion instead.
double numericProperty (const juce::Slider& slider, const juce::Identifier& key, double fallback)
{
    if (const auto* value = slider.getProperties().getVarPointer (key))
        return (double) *value;
    return fallback;
}
} // namespace

// Runs after the base constructor, so these four colours win over whatever the base set for the
// same ids.
OrvaneLookAndFeel::OrvaneLookAndFeel()
{
    setColour (juce::PopupMenu::headerTextColourId, Palette::textMuted);
    setColour (juce::AlertWindow::backgroundColourId, Palette::raisedSurface);
    setColour (juce::AlertWindow::textColourId, Palette::textPrimary);
    setColour (juce::AlertWindow::outlineColourId, Palette::border);
}

OrvaneLookAndFeel::~OrvaneLookAndFeel() = default;

juce::Font OrvaneLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // A button may show a name the user typed (the preset's): letters of any script.
    const auto scaled = (int) (0.6 * (double) buttonHeight);
    // The height is 60 % of the button's, cut to whole pixels and capped at 16: a 24 px button
    // gets 14, and 27 px or more gets 16.
    return fonts().fontForText (fonts().medium ((float) std::min (16, scaled)), button.getButtonText());
}

juce::Font OrvaneLookAndFeel::getAlertWindowMessageFont() { return fonts().regular (15.0f); }
juce::Font OrvaneLookAndFeel::getAlertWindowFont() { return fonts().regular (12.0f); }
juce::Font OrvaneLookAndFeel::getPopupMenuFont() { return fonts().regular (17.0f); }

void OrvaneLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    ClosedPopupRepaint::attachTo (menuWindow);
}

void OrvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    const auto& props = slider.getProperties();

    // Only the presence of a key counts, so a property set to false still selects its painter. The
    // slider style isn't checked here, and both painters take sliderPos as an x coordinate, so the
    // keys belong on horizontal sliders.
    if (props.contains (propThickCentredSlider))
        drawThickCentredSlider (g, bounds, sliderPos, slider);
    else if (props.contains (propVowelStyle))
        drawVowelSlider (g, bounds, sliderPos, slider);
    else
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
}

void OrvaneLookAndFeel::drawThickCentredSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
                                                juce::Slider& slider)
{
    const auto scale = (float) numericProperty (slider, propCentredSliderThicknessScale, 1.0);
    const auto neutral = numericProperty (slider, propCentredSliderNeutralValue, 0.0);
    const auto disabled = ! slider.isEnabled();

    // The slider's own mapping puts the neutral value in the same coordinates as sliderPos and
    // follows a skewed range.
    const auto neutralPos = slider.getPositionOfValue (neutral);
    const auto x = bounds.getX();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // The 9 px cap comes before the scale: a 20 px high area at scale 1.5 gives a 13.5 px track. A
    // scale above 1 can therefore make the track taller than a low area.
    const auto trackH = std::min (h, 9.0f) * scale;
    const auto trackY = bounds.getY() + h / 2.0f - trackH / 2.0f;
    const auto cy = trackY + trackH / 2.0f;

    g.setColour (Palette::raisedSurface);
    g.fillRoundedRectangle ({ x, trackY, w, trackH }, trackH / 2.0f);
    g.setColour (Palette::border);
    // A stroke is centred on its path, so the half-pixel inset keeps the 1 px outline inside the
    // track. The limits stop a tiny slider from giving a negative size.
    g.drawRoundedRectangle ({ x + 0.5f, trackY + 0.5f, std::max (w - 1.0f, 0.0f), std::max (trackH - 1.0f, 0.0f) },
                            trackH / 2.0f, 1.0f);

    // The value can lie on either side of neutral, so the ends are sorted first. With 1 px or less
    // between them no span is drawn.
    const auto lo = std::min (sliderPos, neutralPos);
    const auto hi = std::max (sliderPos, neutralPos);
    if (hi - lo > 1.0f)
    {
        g.setColour (withAlphaByte (Palette::accent, disabled ? 0x40 : 0x8c));
        g.fillRoundedRectangle ({ lo, trackY, hi - lo, trackH }, trackH / 2.0f);
    }

    g.setColour (withAlphaByte (Palette::textMuted, disabled ? 0x40 : 0x80));
    g.fillRect (juce::Rectangle<float> (1.5f * scale, 0.6f * trackH).withCentre ({ neutralPos, cy }));

    // The thumb grows with the track, 7.875 px across on a 9 px one, and is painted last so that
    // it covers the neutral mark when the two meet.
    const auto d = 0.875f * trackH;
    const auto thumb = juce::Rectangle<float> (d, d).withCentre ({ sliderPos, cy });
    // The cast selects withAlpha's 0 to 255 overload. A plain int would be ambiguous between that
    // one and the float overload, which takes 0 to 1.
    g.setColour (Palette::raisedSurface.brighter (0.18f)
                     .interpolatedWith (Palette::accent, 0.45f)
                     .withAlpha ((juce::uint8) (disabled ? 0x80 : 0xff)));
    g.fillEllipse (thumb);
    g.setColour (withAlphaByte (Palette::textPrimary, disabled ? 0x59 : 0xe6));
    g.drawEllipse (thumb, 1.3f);
}

void OrvaneLookAndFeel::drawVowelSlider (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
                                         juce::Slider& slider)
{
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto cy = y + h / 2.0f;

    g.setColour (Palette::raisedSurface);
    g.fillRoundedRectangle ({ x, cy - 3.0f, w, 6.0f }, 3.0f);

    g.setColour (withAlphaByte (Palette::accent, slider.isEnabled() ? 0xbf : 0x4c));
    // The fill runs from the left end to the value; the limit keeps its width from going negative
    // if sliderPos lies left of the bounds.
    g.fillRoundedRectangle ({ x, cy - 3.0f, std::max (sliderPos - x, 0.0f), 6.0f }, 3.0f);

    static const char* const letters[] = { "A", "E", "I", "O", "U" };
    g.setFont (fonts().regular (10.0f));
    for (int i = 0; i < 5; ++i)
    {
        // Marks sit at quarters of the width, at 0, 50, 100, 150 and 200 px for a width of 200.
        // They don't go through the slider's mapping, so they stand for even steps of value only
        // on a range without skew. The end letters are centred on the ends and reach 10 px past
        // the bounds.
        const auto px = x + 0.25f * (float) i * w;
        g.setColour (Palette::textDim);
        g.drawLine (px, cy - 8.0f, px, cy + 8.0f, 1.5f);
        g.setColour (Palette::textMuted);
        g.drawText (letters[i], juce::Rectangle<float> (px - 10.0f, y + h - 13.0f, 20.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    juce::Path diamond;
    diamond.startNewSubPath (sliderPos, cy - 5.5f);
    diamond.lineTo (sliderPos + 5.5f, cy);
    diamond.lineTo (sliderPos, cy + 5.5f);
    diamond.lineTo (sliderPos - 5.5f, cy);
    diamond.closeSubPath();
    g.setColour (Palette::raisedSurface.brighter (0.12f));
    g.fillPath (diamond);
    g.setColour (Palette::accent);
    g.strokePath (diamond, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Paints from back to front: ticks, range arc, value arc, rim, face, pointer and centre cap, so a
// change of order would hide parts. Radii are fractions of R and keep their proportions at any
// size.
void OrvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f);
    const auto side = std::min (area.getWidth(), area.getHeight());
    const auto c = area.getCentre();
    // Half the shorter side after the 3 px inset: an 80 by 60 area shrinks to 74 by 54 and gives R
    // = 27.
    const auto R = side / 2.0f;
    // Position 0 to 1 becomes an angle between the two ends: from 1.2 pi to 2.8 pi, position 0.5
    // gives 2 pi.
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto disabled = ! slider.isEnabled();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    g.setColour (withAlphaByte (Palette::textMuted, 0x8c));
    // Eleven ticks, both ends included, cut the sweep into ten equal angles. They follow the angle
    // and not the value, so a skewed slider has uneven value steps between them.
    for (int k = 0; k <= 10; ++k)
    {
        const auto a = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * (float) k / 10.0f;
        g.drawLine ({ pointOnCircle (c, 0.86f * R, a), pointOnCircle (c, 0.98f * R, a) }, 1.0f);
    }

    const auto roundStroke = [] (float thickness)
    { return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    const auto flatStroke = [] (float thickness)
    { return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt); };

    g.setColour (withAlphaByte (Palette::border, 0x80));
    g.strokePath (arcPolyline (c, 0.8f * R, rotaryStartAngle, rotaryEndAngle), roundStroke (1.05f));

    const auto valueArc = arcPolyline (c, 0.8f * R, rotaryStartAngle, valueAngle);
    // The wide, faint stroke under the thin value arc acts as a glow. A disabled knob loses it,
    // and its arc is dimmed as well.
    if (! disabled)
    {
        g.setColour (withAlphaByte (fill, 0x1a));
        g.strokePath (valueArc, roundStroke (2.75f));
    }
    g.setColour (withAlphaByte (fill, disabled ? 0x4c : 0xd9));
    g.strokePath (valueArc, roundStroke (1.05f));

    const auto b = 0.68f * R;
    g.setColour (juce::Colour (0xff282a30));
    fillDisc (g, c, b);

    g.setColour (withAlphaByte (juce::Colours::white, 0x4c));
    // The highlight angles are fixed, so the light stays in place while the pointer turns. Its
    // width has a floor of 1 px: at R = 27 the 3 % would be only 0.81 px.
    g.strokePath (arcPolyline (c, 0.94f * b, 1.12f * pi, 1.6f * pi), flatStroke (std::max (0.03f * R, 1.0f)));

    const auto f = 0.58f * R;
    // A linear gradient, light at the upper left and almost black at the lower right. The two
    // added stops put most of the darkening into its first 35 %.
    juce::ColourGradient face (juce::Colour (0xff585c6a), c + juce::Point<float> (-0.3f * f, -0.38f * f),
                               juce::Colour (0xff040506), c + juce::Point<float> (0.55f * f, 0.65f * f), false);
    face.addColour (0.35, juce::Colour (0xff1a1c22));
    face.addColour (0.65, juce::Colour (0xff0a0b0d));
    g.setGradientFill (face);
    fillDisc (g, c, f);

    g.setColour (withAlphaByte (juce::Colours::white, 0x24));
    g.strokePath (arcPolyline (c, 0.92f * f, 1.1f * pi, 1.75f * pi), flatStroke (std::max (0.045f * R, 1.0f)));

    g.setColour (withAlphaByte (juce::Colours::white, disabled ? 0x66 : 0xf2));
    // Uses the same angle at which the value arc ends, so pointer and arc agree.
    g.drawLine ({ pointOnCircle (c, 0.22f * f, valueAngle), pointOnCircle (c, 0.88f * f, valueAngle) },
                std::max (0.045f * R, 1.5f));

    const auto cr = 0.08f * f;
    g.setColour (juce::Colour (0xff101114));
    fillDisc (g, c, 1.2f * cr);
    g.setColour (withAlphaByte (fill, disabled ? 0x59 : 0xe6));
    fillDisc (g, c, cr);
    g.setColour (withAlphaByte (juce::Colours::white, 0x59));
    fillDisc (g, c + juce::Point<float> (-0.25f * cr, -0.25f * cr), 0.3f * cr);
}

juce::TextLayout OrvaneLookAndFeel::layoutTooltipText (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);

    const auto colourId = juce::TooltipWindow::textColourId;
    // findColour asserts in debug builds for an id that isn't set, so the table is asked first and
    // black is used in its place.
    s.append (text, fonts().regular (13.0f),
              isColourSpecified (colourId) ? findColour (colourId) : juce::Colours::black);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, kTooltipMaxWidth);
    return layout;
}

juce::Rectangle<int> OrvaneLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    const auto w = (int) (layout.getWidth() + (float) (2 * kTooltipPadX));
    const auto h = (int) (layout.getHeight() + (float) (2 * kTooltipPadY));

    // The tooltip opens towards the roomier half of the parent. In a parent 800 px wide starting
    // at 0, a 100 px tooltip goes to 500 - 112 = 388 for a pointer at 500, and to 324 for one at
    // 300. A pointer exactly on the middle counts as left, or as upper in the vertical case.
    const auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - (w + 12)
                                                                               : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - (h + 6)
                                                                                : screenPos.y + 6;

    // Moves the tooltip back inside the parent, and shrinks it if it is larger than the parent.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void OrvaneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto tableColour = [this] (int id)
    { return isColourSpecified (id) ? findColour (id) : juce::Colours::black; };

    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (tableColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 3.0f);
    g.setColour (tableColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 3.0f, 1.0f);

    // The text is laid out with the same font and width limit as in getTooltipBounds, so the line
    // breaks match the window's size. The area is held at zero or more for a window smaller than
    // its padding.
    layoutTooltipText (text).draw (g, { (float) kTooltipPadX, (float) kTooltipPadY,
                                        (float) std::max (width - 2 * kTooltipPadX, 0),
                                        (float) std::max (height - 2 * kTooltipPadY, 0) });
}

void OrvaneLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                                  juce::Image&)
{
    g.setColour (Palette::raisedSurface);
    g.fillPath (path);
    g.setColour (Palette::border);
    // Stroked after the fill, which would otherwise cover the inner half of the line. The image
    // JUCE offers as a cache stays unused, so the path is painted afresh each time.
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

float OrvaneLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&) { return 6.0f; }
