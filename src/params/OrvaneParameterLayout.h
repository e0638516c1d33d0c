#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The parameter layout the host sees, built from the parameter table, with the
// value-to-text functions, the shared choice lists and the custom bipolar range.

juce::AudioProcessorValueTreeState::ParameterLayout createOrvaneParameterLayout();

// "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Smooth Random".
const juce::StringArray& motionSourceLabels();

namespace TempoSync
{
// "8 Bars", "4 Bars", "2 Bars", "1 Bar", then dotted, straight and triplet
// from 1/2 down to 1/128; index 8 ("1/4") is the default division.
const juce::StringArray& divisionLabels();
} // namespace TempoSync

// A range from start to end whose value grows with the square of the distance
// from the middle, so a control moves finely near 0 and coarsely near the ends.
// The conversions use only the end; every user has start == -end.
juce::NormalisableRange<float> makeBipolarQuadraticRange (float start, float end);

// Each formatter ignores the maximum length and returns its whole text.
juce::String formatScopeLabel (bool isGlobal, int maximumStringLength);
juce::String formatMotionRateHz (float value, int maximumStringLength);
juce::String formatMotionAmount (float value, int maximumStringLength);
juce::String formatM2MotionAmount (float value, int maximumStringLength);
juce::String formatPercentOneDecimal (float value, int maximumStringLength);
juce::String formatTrimDb (float value, int maximumStringLength);
juce::String formatVowelPosition (float value, int maximumStringLength);
juce::String formatSkewOctaves (float value, int maximumStringLength);
juce::String formatDriftRateHz (float value, int maximumStringLength);
juce::String formatStageMixPercent (float value, int maximumStringLength);
juce::String formatPhaseDegrees (float value, int maximumStringLength);
