#pragma once

#include <juce_core/juce_core.h>

// Draws from JUCE's 48-bit linear congruential generator with the float
// conversion the motion and drift generators rely on: the top 32 bits of the
// state, scaled by 2^-32 and limited to just below 1, so that a draw can never
// reach 1 even where the float conversion rounds up.
namespace RandomDraw
{
// Largest unit value a draw may return: 1 - 2^-23.
constexpr float kMaxUnit = 1.0f - 1.1920928955078125e-07f;

// A value in [0, 1 - 2^-23].
float unit (juce::Random& rng) noexcept;

// A value in [-1, 1): 2 x unit - 1.
float bipolar (juce::Random& rng) noexcept;
} // namespace RandomDraw
