#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace FrequencyText
{
// "800 Hz" below 1000 Hz (whole hertz, halves away from zero), else "1.25 kHz".
// The value is first taken to the nearest thousandth of a hertz: a parameter's
// normalised round trip leaves 1000 Hz a few millionths short, and that is
// still 1.00 kHz. A value that is not finite, or negative, shows as 1000 Hz.
inline juce::String format (double hz)
{
    if (! std::isfinite (hz) || hz < 0.0)
        hz = 1000.0;
    hz = std::round (hz * 1000.0) / 1000.0;
    if (hz < 1000.0)
        return juce::String (std::llround (hz)) + " Hz";
    return juce::String (hz / 1000.0, 2) + " kHz";
}
} // namespace FrequencyText
