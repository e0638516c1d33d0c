/*
 * Paints toggles, combo boxes and rotary knobs, and sets the default colours of the widgets that
 * use this look-and-feel. The constructor fills JUCE's colour table from the palette. The drawing
 * code asks the component for a few colours, such as the tick and the knob's fill, so a component
 * can override those, and takes the rest straight from the palette. A toggle's style property
 * picks one of four free functions below, and these share the static geometry and alpha helpers
 * with the knob drawing. Each drawing paints from back to front, so the order of the fills decides
 * what stays visible.
 */
#include "ui/look/KavrinLookAndFeelBase.h"

#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"

#include <cmath>

namespace
{
namespace Palette = KavrinGUIPalette;

// These are public static members, so plain function pointers can name them, and the free
// functions here call them without the class name.
constexpr auto withAlphaByte = &KavrinLookAndFeelBase::withAlphaByte;
constexpr auto pointOnCircle = &KavrinLookAndFeelBase::pointOnCircle;
constexpr auto arcPolyline = &KavrinLookAndFeelBase::arcPolyline;
constexpr auto fillDisc = &KavrinLookAndFeelBase::fillDisc;

// Lower bound wins over the upper one when they cross, as the drawing expects.
float clampStroke (float v, float lo, float hi) { return v < lo ? lo : std::min (v, hi); }

// Insets can exceed a small button's size, so the width and height stop at zero: a button 3 wide
// asks for 3 - 4 = -1 and gets an empty box.
juce::Rectangle<float> box (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

// The box is square, at most 16 pixels a side, and the label takes the space to its right. The on
// state is tested before the highlight, so hovering over a ticked box changes nothing.
void drawTickBoxToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);

    const auto side = std::min (h, 16);
    // Centres the box vertically in whole pixels: a button 24 high gives side 16 and top 4, and
    // one 10 high gives side 10 and top 0.
    const auto tickBox = juce::Rectangle<int> (0, (h - side) / 2, side, side).toFloat();

    auto outlineColour = Palette::border;
    auto thickness = 1.0f;

    if (on)
    {
        g.setColour (tick);
        g.fillRoundedRectangle (tickBox.reduced (3.0f), 2.0f);
        outlineColour = tick;
        thickness = 1.5f;
    }
    else if (highlighted)
    {
        g.setColour (Palette::border.brighter (0.3f));
        g.fillRoundedRectangle (tickBox.reduced (3.0f), 2.0f);
    }

    // Drawn after the fill. The half-pixel inset puts a one-pixel stroke, which is centred on its
    // path, exactly on the box's outermost pixels.
    g.setColour (outlineColour);
    g.drawRoundedRectangle (tickBox.reduced (0.5f), 3.0f, thickness);

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour (on ? Palette::textPrimary : Palette::textMuted);
        g.setFont (KavrinTypography::Fonts::get().regular (10.0f));
        // The text starts 6 pixels after the box, at 22 for a full-size one; the width stops at
        // zero when the button is narrower than that.
        g.drawText (button.getButtonText(), juce::Rectangle<int> (side + 6, 0, std::max (w - side - 6, 0), h),
                    juce::Justification::centredLeft, true);
    }
}

// Three layers: a dark plate over the whole button, an inner face 2 pixels in from each edge, and
// a faint white outline on that face. Only the face and the strength of the outline change with
// the state.
void drawFilledBoxToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);

    g.setColour (juce::Colour (0xff121316));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 5.52f);

    const auto inner = box (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    int sheenAlpha = 0x0f;

    if (on)
    {
        // A radial glow from the face's centre to its bottom right corner, fading as it goes. For
        // a 44 by 24 button the centre is (22, 12) and the corner (42, 22), so the radius is about
        // 22.4 and the middle stop lies about 13.4 pixels out. The colours are translucent, so the
        // plate shows through and darkens the edges.
        juce::ColourGradient glow (withAlphaByte (tick, 0xbf), inner.getCentre(), withAlphaByte (tick, 0x4c),
                                   { w - 2.0f, h - 2.0f }, true);
        glow.addColour (0.6, withAlphaByte (tick, 0x80));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (inner, 4.02f);
        sheenAlpha = 0x2e;
    }
    else
    {
        g.setColour (highlighted ? Palette::raisedSurface.brighter (0.06f) : Palette::raisedSurface);
        g.fillRoundedRectangle (inner, 4.02f);
    }

    // The inset of 2.5 centres the stroke in the face's first pixel, from 2 to 3. Its alpha is 15
    // of 255 when off and 46 when on.
    g.setColour (withAlphaByte (juce::Colours::white, sheenAlpha));
    g.drawRoundedRectangle (box (2.5f, 2.5f, w - 5.0f, h - 5.0f), 4.02f, 1.0f);

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour (on ? Palette::textPrimary : Palette::textMuted);
        g.setFont (KavrinTypography::Fonts::get().regular (10.0f));
        g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred,
                    true);
    }
}

// The fill is the same in both states; the on state shows in the outline's colour and thickness
// and in the text, which both take the tick colour. The highlight only brightens the outline of a
// toggle that is off.
void drawRoundedBoxToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto on = button.getToggleState();
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 6.0f);

    if (on)
        g.setColour (tick);
    else
        g.setColour (highlighted ? Palette::border.brighter (0.35f) : Palette::border);

    g.drawRoundedRectangle (box (0.5f, 0.5f, w - 1.0f, h - 1.0f), 6.0f, on ? 1.5f : 1.0f);

    if (button.getButtonText().isNotEmpty())
    {
        g.setColour (on ? tick : Palette::textMuted);
        g.setFont (KavrinTypography::Fonts::get().medium (9.0f).withExtraKerningFactor (0.1f));
        g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred,
                    true);
    }
}

// Unlike the other three styles this one ignores the button's tick colour: the lit dot and its
// halo are always the palette's pink.
void drawIndicatorDotToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto on = button.getToggleState();

    constexpr float dotRadius = 3.6f;
    // The centre's x is the left margin of 2 plus the radius of 3.6. The halo's radius is 2.1 *
    // 3.6 = 7.56, so it ends at 13.16, short of the text, which starts at 17.2.
    const juce::Point<float> centre (5.6f, h / 2.0f);
    const juce::Rectangle<float> dot (2.0f, h / 2.0f - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);

    if (on)
    {
        g.setColour (withAlphaByte (Palette::brandPink, 0x2e));
        fillDisc (g, centre, 2.1f * dotRadius);
        g.setColour (Palette::brandPink);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (Palette::border.brighter (highlighted ? 0.55f : 0.15f));
        g.drawEllipse (dot, 1.2f);
    }

    // Disabled wins over on, and on wins over highlighted. The button's own text colour therefore
    // counts only while it is enabled and off.
    juce::Colour textColour;
    if (! button.isEnabled())
        textColour = Palette::textMuted;
    else if (on)
        textColour = Palette::textPrimary;
    else
    {
        textColour = button.findColour (juce::ToggleButton::textColourId);
        if (highlighted)
            textColour = textColour.brighter (0.25f);
    }

    g.setColour (textColour);
    g.setFont (KavrinTypography::Fonts::get().medium (9.5f).withExtraKerningFactor (0.16f));
    g.drawText (button.getButtonText().toUpperCase(), box (17.2f, 0.0f, w - 17.2f, h), juce::Justification::centredLeft,
                true);
}
} // namespace

// Replaces the colour's alpha and does not multiply it. The cast selects the byte overload of
// withAlpha, as the float one takes 0 to 1; values outside 0 to 255 would wrap, 256 becoming 0.
juce::Colour KavrinLookAndFeelBase::withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// Sine goes with x and minus cosine with y because screen y grows downwards: angle 0 gives the
// point straight above the centre, and half pi the point to its right.
juce::Point<float> KavrinLookAndFeelBase::pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// The path stays open, so it is meant for stroking. Each point is worked out from the start angle
// and not from the previous point, so rounding does not build up: from 0 to 2.4, point 24 is at
// 1.2 and point 48 at 2.4. Equal angles give a path of no length.
juce::Path KavrinLookAndFeelBase::arcPolyline (juce::Point<float> centre, float radius, float from, float to)
{
    constexpr int steps = 48;
    juce::Path p;
    p.startNewSubPath (pointOnCircle (centre, radius, from));
    for (int i = 1; i <= steps; ++i)
        p.lineTo (pointOnCircle (centre, radius, from + (to - from) * (float) i / (float) steps));
    return p;
}

void KavrinLookAndFeelBase::fillDisc (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// The V4 base has already set its own scheme when this runs, so these values replace it and ids
// not listed here keep the base's colour. A colour set on a component itself still wins over them.
KavrinLookAndFeelBase::KavrinLookAndFeelBase()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::textPrimary);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::accent);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
    setColour (juce::ComboBox::backgroundColourId, Palette::raisedSurface);
    setColour (juce::ComboBox::outlineColourId, Palette::border);
    setColour (juce::ComboBox::textColourId, Palette::textPrimary);
    setColour (juce::ComboBox::arrowColourId, Palette::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, Palette::raisedSurface);
    setColour (juce::PopupMenu::textColourId, Palette::textPrimary);
    // An alpha of 46 of 255, about 18 percent, makes the highlighted row a tint of the accent over
    // the menu's background.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (Palette::accent, 0x2e));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::textPrimary);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::raisedSurface);
    setColour (juce::TooltipWindow::textColourId, Palette::textPrimary);
    setColour (juce::TooltipWindow::outlineColourId, Palette::border);
    setColour (juce::Slider::textBoxTextColourId, Palette::textPrimary);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::raisedSurface);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::border);
    setColour (juce::TextEditor::backgroundColourId, Palette::raisedSurface);
    setColour (juce::TextEditor::textColourId, Palette::textPrimary);
    setColour (juce::TextEditor::outlineColourId, Palette::accent);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (Palette::accent, 0x59));
}

KavrinLookAndFeelBase::~KavrinLookAndFeelBase() = default;

void KavrinLookAndFeelBase::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                              bool shouldDrawButtonAsHighlighted, bool)
{
    // Restores the colour, gradient and font that the chosen drawing leaves set, whichever case
    // runs.
    const juce::Graphics::ScopedSaveState saved (g);

    // A button without the property yields an empty var, which converts to 0 and so reaches the
    // default case.
    switch ((int) button.getProperties()[propToggleStyle])
    {
        case 1: drawFilledBoxToggle (g, button, shouldDrawButtonAsHighlighted); break;
        case 2: drawRoundedBoxToggle (g, button, shouldDrawButtonAsHighlighted); break;
        case 3: drawIndicatorDotToggle (g, button, shouldDrawButtonAsHighlighted); break;
        default: drawTickBoxToggle (g, button, shouldDrawButtonAsHighlighted); break;
    }
}

// Draws nothing but the chevron: no background or outline, and the button area and pressed state
// passed in are ignored. The text is the label's, placed by positionComboBoxText.
void KavrinLookAndFeelBase::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                          juce::ComboBox& comboBox)
{
    const juce::Graphics::ScopedSaveState saved (g);

    // The chevron's centre is 10 pixels from the right edge. A box 100 by 20 puts its tip at (90,
    // 12) and its upper ends at (87.5, 8.75) and (92.5, 8.75).
    const auto cx = (float) (width - 18) + 8.0f;
    const auto cy = (float) height / 2.0f;

    juce::Path chevron;
    chevron.startNewSubPath (cx - 2.5f, cy - 1.25f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 2.5f, cy - 1.25f);

    g.setColour (comboBox.isEnabled() ? Palette::textMuted : withAlphaByte (Palette::textMuted, 0x66));
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font KavrinLookAndFeelBase::getComboBoxFont (juce::ComboBox&)
{
    return KavrinTypography::Fonts::get().regular (10.0f);
}

void KavrinLookAndFeelBase::positionComboBoxText (juce::ComboBox& comboBox, juce::Label& label)
{
    // The label ends 18 pixels before the right edge (2 + width - 20), the same 18 that
    // drawComboBox uses for the chevron's strip. Change both together, or the text can run under
    // the chevron.
    label.setBounds (2, 1, comboBox.getWidth() - 20, comboBox.getHeight() - 2);

    const auto font = getComboBoxFont (comboBox);
    if (label.getFont() != font)
        label.setFont (font);

    label.setColour (juce::Label::textColourId, comboBox.isEnabled() ? Palette::textPrimary : Palette::textMuted);
}

// Sizes are given in units of a knob with radius 29 and scaled to the real radius by the lambda.
// The layers go from back to front: ticks, track and value arcs, body, rim highlight, face, face
// highlight, pointer and centre cap. A disabled slider only lowers the alpha of the ticks, value
// arc, pointer and cap.
void KavrinLookAndFeelBase::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                              juce::Slider& slider)
{
    const juce::Graphics::ScopedSaveState saved (g);

    const juce::Point<float> c ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const auto R = (float) std::min (width, height) / 2.0f;
    // Stroke widths follow the square root of the size, so they change more slowly than the knob.
    // At 58 pixels s is 1; at 40 it is about 0.83, while lengths shrink to 0.69.
    const auto s = std::sqrt (R / 29.0f);
    const auto at = [R] (float n) { return n / 29.0f * R; };
    // Shared by the value arc and the pointer, so the two agree. With angles from 1.2 pi to 2.8
    // pi, a position of 0.5 gives 2 pi, which is twelve o'clock.
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto disabled = ! slider.isEnabled();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    g.setColour (withAlphaByte (Palette::textMuted, disabled ? 0x1f : 0x38));
    // Twelve ticks make eleven gaps, so the first and last fall exactly on the ends of the range.
    for (int k = 0; k <= 11; ++k)
    {
        const auto a = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * (float) k / 11.0f;
        g.drawLine ({ pointOnCircle (c, at (25.5f), a), pointOnCircle (c, R, a) }, clampStroke (0.72f * s, 0.6f, 1.0f));
    }

    // Butt ends stop the arcs at their exact angles; round ones would reach past the value.
    const juce::PathStrokeType arcStroke (clampStroke (0.92f * s, 0.9f, 1.5f), juce::PathStrokeType::curved,
                                          juce::PathStrokeType::butt);
    g.setColour (withAlphaByte (Palette::border, 0x59));
    g.strokePath (arcPolyline (c, at (24.3f), rotaryStartAngle, rotaryEndAngle), arcStroke);
    g.setColour (withAlphaByte (fill, disabled ? 0x4c : 0xd9));
    // Same radius and stroke as the track, so it covers the track up to the current value and has
    // no length at position 0.
    g.strokePath (arcPolyline (c, at (24.3f), rotaryStartAngle, valueAngle), arcStroke);

    // The body's radius, 23 units, stays inside the arcs at 24.3, so filling it does not cover
    // them. The face gradient below is also measured in k.
    const auto k = at (23.0f);
    g.setColour (juce::Colour (0xff282a30));
    fillDisc (g, c, k);

    juce::Path ringHighlight;
    // Angles run clockwise from twelve o'clock: about 202 to 288 degrees, from the lower left to
    // just above nine o'clock. The radius lies between the face's 21.8 and the body's 23, so the
    // later face fill leaves the line visible.
    ringHighlight.addCentredArc (c.x, c.y, at (22.7f), at (22.7f), 0.0f, 1.12f * juce::MathConstants<float>::pi,
                                 1.6f * juce::MathConstants<float>::pi, true);
    g.setColour (withAlphaByte (juce::Colours::white, 0x4c));
    g.strokePath (ringHighlight, juce::PathStrokeType (clampStroke (0.92f * s, 0.9f, 1.4f),
                                                       juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // The radial gradient starts up and left of the centre, which makes the face look lit from
    // there. With k = 23 it runs from (-6.4, -8.3) to (11.5, 13.8) relative to the centre, a
    // radius of about 28.5, so the lower right goes nearly black.
    juce::ColourGradient face (juce::Colour (0xff585c6a), c + juce::Point<float> (-0.28f * k, -0.36f * k),
                               juce::Colour (0xff040506), c + juce::Point<float> (0.5f * k, 0.6f * k), true);
    face.addColour (0.35, juce::Colour (0xff1a1c22));
    face.addColour (0.65, juce::Colour (0xff0a0b0d));
    g.setGradientFill (face);
    fillDisc (g, c, at (21.8f));

    juce::Path faceHighlight;
    faceHighlight.addCentredArc (c.x, c.y, at (20.5f), at (20.5f), 0.0f, 1.1f * juce::MathConstants<float>::pi,
                                 1.75f * juce::MathConstants<float>::pi, true);
    g.setColour (withAlphaByte (juce::Colours::white, 0x24));
    g.strokePath (faceHighlight, juce::PathStrokeType (clampStroke (0.9f * s, 0.8f, 1.4f), juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::butt));

    g.setColour (withAlphaByte (juce::Colours::white, disabled ? 0x66 : 0xf2));
    g.drawLine ({ pointOnCircle (c, at (5.06f), valueAngle), pointOnCircle (c, at (17.5f), valueAngle) },
                clampStroke (1.08f * s, 1.1f, 1.8f));

    // The cap's parts all scale with rc, which is 1.5 at radius 29: a dark collar of 2.25, the
    // coloured disc of 1.5 and a small glint up and left. The pointer starts at 5.06 there, clear
    // of the collar.
    const auto rc = clampStroke (1.5f * s, 1.4f, 2.6f);
    g.setColour (juce::Colour (0xff101114));
    fillDisc (g, c, 1.5f * rc);
    g.setColour (withAlphaByte (fill, disabled ? 0x59 : 0xe6));
    fillDisc (g, c, rc);
    g.setColour (withAlphaByte (juce::Colours::white, 0x59));
    fillDisc (g, c - juce::Point<float> (0.3f * rc, 0.3f * rc), 0.38f * rc);
}
