#pragma once

#include "params/OrvaneParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The parameter layout the host sees, built from the parameter table, with the
// value-to-text functions, the shared choice lists and the custom bipolar range.

juce::AudioProcessorValueTreeState::ParameterLayout createOrvaneParameterLayout();

// "Lowpass", "Bandpass", "Highpass", "Notch", "Low Shelf", "High Shelf", "Peak",
// "Comb", "Formant", "All Pass", by filter type.
const juce::StringArray& filterModeLabels();

// "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain", and for
// Motion 2 also "Motion 1 Rate", "Motion 1 Depth", by target index.
const juce::StringArray& motionTargetLabels (bool motion2);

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

// The same value texts for a value held in double precision, as an editor's
// control holds it: the text of a table row's kind, or null for a row whose host
// text is the framework's plain number (plain and scope rows).
using EditorValueText = juce::String (*) (double);
EditorValueText editorValueText (OrvaneParameters::Text text);
EditorValueText editorValueText (OrvaneParameterSlots::GlobalParam slot);
EditorValueText editorValueText (OrvaneParameterSlots::StageParam slot);
