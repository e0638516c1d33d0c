/*
 * Lets the look tests draw into memory, compare pixels with a tolerance and build mouse events by
 * hand. A test passes a drawing callback to render(), reads pixels from the returned image and
 * hands them to coloursNear(). For translucent fills the expected colour comes from over(), which
 * blends the same way the drawing should.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace LookTest
{
// Drawings are rendered over an opaque background so every probed pixel is
// opaque and comparable; semi-transparent fills round by a unit or two.
inline const juce::Colour kBackground { 0xff000000 };

inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                           juce::Colour background = kBackground)
{
    // A software image keeps its pixels in ordinary memory, so the results do not depend on a
    // graphics device.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    draw (g);
    return image;
}

inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    // The worst of the four channels decides, so differences do not add up: 2 off in red and 2 off
    // in blue still passes at the default tolerance of 2.
    const auto worst = std::max (
        { diff (actual.getRed(), expected.getRed()), diff (actual.getGreen(), expected.getGreen()),
          diff (actual.getBlue(), expected.getBlue()), diff (actual.getAlpha(), expected.getAlpha()) });
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// The colour a fill leaves over the given opaque colour.
inline juce::Colour over (juce::Colour below, juce::Colour fill) { return below.overlaidWith (fill); }

// The left button flag is added to whatever modifiers are given. Positions are relative to c, and
// downPosition defaults to (0, 0), so a drag test must pass its real start point or distances are
// measured from the corner.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                                    juce::Point<float> downPosition = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             mods.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, downPosition, now, 1, dragged);
}

inline const juce::ModifierKeys kShift { juce::ModifierKeys::shiftModifier };
} // namespace LookTest
