/*
 * Turns the parameter table into JUCE parameter objects and supplies the texts their values are
 * shown with. createOrvaneParameterLayout walks hostParameters in order and passes each row to
 * LayoutBuilder, which derives the range, text function or choice labels from it. The value texts
 * are templates with two uses: as float behind the host's string functions, and as double through
 * editorValueText. Host and editor therefore share one set of rounding rules and thresholds.
 */
#include "params/OrvaneParameterLayout.h"

#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <cstdint>

namespace
{
using FloatText = std::function<juce::String (float, int)>;
using BoolText = std::function<juce::String (bool, int)>;
using Range = juce::NormalisableRange<float>;

// Nearest integer with halves going away from zero (juce::roundToInt would send
// 12.5 to 12), in the precision of the value: single for the host's texts, double
// for the editor's controls.
template <typename T>
juce::String wholeNumberText (T value)
{
    const T rounded = std::round (value);

    // The negated test also catches NaN, for which every comparison is false. Infinities and
    // magnitudes from 9e18 go this way too, since the cast below is only defined for values that
    // fit in 64 bits.
    if (! (std::abs (rounded) < T (9.0e18)))
        return juce::String (static_cast<double> (rounded), 0);

    return juce::String (static_cast<juce::int64> (rounded));
}

template <typename T>
juce::String decimalsText (T value, int decimals)
{
    return juce::String (static_cast<double> (value), decimals);
}

template <typename T>
juce::String signText (T value)
{
    // Only the plus has to be added: a negative number prints its own minus, and zero stays
    // unsigned.
    return value > T (0) ? "+" : "";
}

template <typename T>
juce::String signedPercentText (T value)
{
    // Without this, 0.004 would read "+0%". Beyond it the sign comes from the value and the digits
    // from the rounded percentage: 0.25 gives "+25%" and -0.125 gives "-13%", the half going away
    // from zero.
    if (std::abs (value) < T (0.005))
        return "0%";

    const T percent = value * T (100);
    return signText (value) + wholeNumberText (percent) + "%";
}

template <typename T>
juce::String motionRateText (T value)
{
    // Decimals drop as the rate grows: 2.5 gives "2.50 Hz", 12.5 gives "12.5 Hz" and 250 gives
    // "250 Hz".
    if (value < T (10))
        return decimalsText (value, 2) + " Hz";

    if (value < T (100))
        return decimalsText (value, 1) + " Hz";

    return wholeNumberText (value) + " Hz";
}

template <typename T>
juce::String percentOneDecimalText (T value)
{
    return decimalsText (value, 1) + "%";
}

template <typename T>
juce::String trimDbText (T value)
{
    return signText (value) + decimalsText (value, 1) + " dB";
}

template <typename T>
juce::String vowelText (T value)
{
    static const char* const letters[] = { "A", "E", "I", "O", "U" };

    // Written so that a NaN lands on the first vowel.
    const T e = value > T (4) ? T (4) : (value >= T (0) ? value : T (0));
    // The index stops at 3 so that letters[i + 1] exists. At the top position 4 this leaves i = 3
    // and f = 1, which the test against 0.995 turns into "U".
    const int i = juce::jlimit (0, 3, static_cast<int> (std::floor (e)));
    const T f = e - static_cast<T> (i);

    // Within 0.005 of a vowel only its letter is shown, so a blend never reads 0% or 100%. In
    // between, 1.25 gives i = 1 and f = 0.25, shown as "E -> I 25%".
    if (f < T (0.005))
        return letters[i];

    if (f > T (0.995))
        return letters[i + 1];

    return juce::String (letters[i]) + " -> " + letters[i + 1] + " " + wholeNumberText (f * T (100)) + "%";
}

template <typename T>
juce::String skewOctavesText (T value)
{
    // Keeps a sign off values that would round to zero: 0.003 would otherwise read "+0.00 oct".
    if (std::abs (value) < T (0.005))
        return "0.00 oct";

    return signText (value) + decimalsText (value, 2) + " oct";
}

template <typename T>
juce::String driftRateText (T value)
{
    return decimalsText (value, 2) + " Hz";
}

template <typename T>
juce::String stageMixText (T value)
{
    return wholeNumberText (value) + "%";
}

template <typename T>
juce::String phaseDegreesText (T value)
{
    // The suffix is written as UTF-8 bytes and needs CharPointer_UTF8, because juce::String
    // expects a plain char literal to be ASCII.
    return wholeNumberText (value) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
}

// The skew that puts centre at the middle of the normalised travel.
float skewForCentre (float start, float end, float centre)
{
    // JUCE maps a value to its proportion of the span raised to the skew, so this solves ratio ^
    // skew = 0.5. For 0 to 100 with centre 25 the ratio is 0.25 and the skew 0.5. The centre must
    // lie strictly between start and end, or a logarithm becomes infinite or the divisor zero.
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

// The interval of 0 leaves the values continuous, without snapping.
Range skewedRange (float start, float end, float skew) { return Range (start, end, 0.0f, skew); }

Range steppedRange (float start, float end, float interval) { return Range (start, end, interval); }

Range linearRange (float start, float end) { return Range (start, end); }

Range centredRange (float start, float end, float centre)
{
    return Range (start, end, 0.0f, skewForCentre (start, end, centre));
}

Range rangeOf (const OrvaneParameters::Range& r)
{
    using OrvaneParameters::Shape;
    // The row's value means something different for each shape: a skew factor, a step size or the
    // centre value. The bipolar and linear shapes don't read it.
    switch (r.shape)
    {
        case Shape::skewed: return skewedRange (r.start, r.end, r.value);
        case Shape::stepped: return steppedRange (r.start, r.end, r.value);
        case Shape::centred: return centredRange (r.start, r.end, r.value);
        case Shape::bipolarQuadratic: return makeBipolarQuadraticRange (r.start, r.end);
        case Shape::linear: break;
    }
    return linearRange (r.start, r.end);
}

FloatText floatTextOf (OrvaneParameters::Text text)
{
    using OrvaneParameters::Text;
    switch (text)
    {
        case Text::motionRate: return formatMotionRateHz;
        case Text::motionAmount: return formatMotionAmount;
        case Text::m2MotionAmount: return formatM2MotionAmount;
        case Text::percentOneDecimal: return formatPercentOneDecimal;
        case Text::trimDb: return formatTrimDb;
        case Text::vowel: return formatVowelPosition;
        case Text::skewOctaves: return formatSkewOctaves;
        case Text::driftRate: return formatDriftRateHz;
        case Text::stageMix: return formatStageMixPercent;
        case Text::phaseDegrees: return formatPhaseDegrees;
        case Text::plain:
        case Text::scope: break;
    }
    // Null tells the builder to set no text function, so the parameter keeps JUCE's own number
    // text. The scope text belongs to toggles, which the builder handles itself.
    return nullptr;
}

juce::StringArray choicesOf (OrvaneParameters::Choices choices)
{
    using OrvaneParameters::Choices;
    switch (choices)
    {
        case Choices::filterModes: return filterModeLabels();
        case Choices::motionSources: return motionSourceLabels();
        case Choices::motion1Targets: return motionTargetLabels (false);
        case Choices::motion2Targets: return motionTargetLabels (true);
        case Choices::divisions: return TempoSync::divisionLabels();
        case Choices::driftModes: return { "Tape", "Vinyl" };
        case Choices::sidechainInputs: return { "Internal", "External" };
        case Choices::none: break;
    }
    return {};
}

// Collects the parameters in the order add is called. That order becomes the processor's parameter
// order, by which OrvaneParameterHandles first looks an object up, so add has to be called in host
// order.
class LayoutBuilder
{
public:
    // One parameter of the table, by its identifier and display name.
    void add (const OrvaneParameters::Spec& spec, const juce::String& id, const juce::String& name)
    {
        using OrvaneParameters::Kind;
        const juce::ParameterID parameterId { id, 0 };

        switch (spec.kind)
        {
            case Kind::number:
            {
                auto attributes = juce::AudioParameterFloatAttributes().withLabel (spec.label);
                if (auto text = floatTextOf (spec.text))
                    attributes = attributes.withStringFromValueFunction (std::move (text));
                parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
                    parameterId, name, rangeOf (spec.range), spec.defaultValue, attributes));
                break;
            }
            case Kind::toggle:
            {
                auto attributes = juce::AudioParameterBoolAttributes();
                if (spec.text == OrvaneParameters::Text::scope)
                    attributes = attributes.withStringFromValueFunction (BoolText (formatScopeLabel));
                // The table holds each default as a float; for a toggle, 0.5 and above means on.
                parameters.push_back (std::make_unique<juce::AudioParameterBool> (
                    parameterId, name, spec.defaultValue >= 0.5f, attributes));
                break;
            }
            case Kind::choice:
                // For a choice the default is a position in its label list, so it must be a whole
                // number below the number of labels.
                parameters.push_back (std::make_unique<juce::AudioParameterChoice> (
                    parameterId, name, choicesOf (spec.choices), (int) spec.defaultValue));
                break;
        }
    }

    // Handed to the layout all at once: its one-at-a-time add grows its list by one
    // entry each time, moving every entry already there.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
};
} // namespace

const juce::StringArray& filterModeLabels()
{
    // A label's position is the parameter's value, so inserting or reordering labels would change
    // what a saved value selects. New labels belong at the end.
    static const juce::StringArray labels { "Lowpass",    "Bandpass", "Highpass", "Notch",   "Low Shelf",
                                            "High Shelf", "Peak",     "Comb",     "Formant", "All Pass" };
    return labels;
}

const juce::StringArray& motionTargetLabels (bool motion2)
{
    static const juce::StringArray motion1 { "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain" };
    static const juce::StringArray motion2Labels = []
    {
        // Starts from a copy of Motion 1's list, so positions 0 to 4 name the same targets in
        // both; the two extra targets take 5 and 6. motion1 has to be initialised first, as it is
        // by standing above.
        auto labels = motion1;
        labels.add ("Motion 1 Rate");
        labels.add ("Motion 1 Depth");
        return labels;
    }();
    return motion2 ? motion2Labels : motion1;
}

const juce::StringArray& motionSourceLabels()
{
    static const juce::StringArray labels { "Sine",   "Triangle",      "Saw Up",       "Saw Down",
                                            "Square", "Sample & Hold", "Smooth Random" };
    return labels;
}

namespace TempoSync
{
const juce::StringArray& divisionLabels()
{
    static const juce::StringArray labels = []
    {
        juce::StringArray result { "8 Bars", "4 Bars", "2 Bars", "1 Bar" };

        // Each fraction adds three entries, D, plain and T, after the four bar lengths at 0 to 3.
        // "1/2" thus takes 4 to 6 and "1/4" starts at 7, for 25 entries in all. The position is
        // the parameter's value, so this order has to hold.
        for (const char* fraction : { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" })
        {
            result.add (juce::String (fraction) + " D");
            result.add (fraction);
            result.add (juce::String (fraction) + " T");
        }

        return result;
    }();

    return labels;
}
} // namespace TempoSync

// A range with zero at mid travel and finer resolution around it. Neither conversion reads start,
// so the curve fits only a range with start equal to -end and a positive end.
juce::NormalisableRange<float> makeBipolarQuadraticRange (float start, float end)
{
    auto fromNormalised = [] (float, float rangeEnd, float proportion)
    {
        // Spreads the proportion over -1 to 1. Squaring loses the sign, so it is put back
        // afterwards: with end = 8, proportion 0.25 gives x = -0.5, magnitude 2 and the value -2.
        const float x = (proportion + proportion) - 1.0f;
        const float magnitude = rangeEnd * x * x;
        return x < 0.0f ? -magnitude : magnitude;
    };

    auto toNormalised = [] (float, float rangeEnd, float value)
    {
        // The inverse: -2 with end 8 gives b = 0.25, s = -0.5 and proportion 0.25 again. The limit
        // keeps a value beyond the range from leaving 0 to 1.
        const float b = juce::jlimit (0.0f, 1.0f, std::abs (value) / rangeEnd);
        const float s = value < 0.0f ? -std::sqrt (b) : std::sqrt (b);
        return (s + 1.0f) * 0.5f;
    };

    return { start, end, fromNormalised, toNormalised };
}

// The unnamed int in this and the following functions is the maximum text length JUCE passes; the
// texts are not shortened to it.
juce::String formatScopeLabel (bool isGlobal, int) { return isGlobal ? "Global" : "Stage"; }

juce::String formatMotionRateHz (float value, int) { return motionRateText (value); }

juce::String formatMotionAmount (float value, int) { return signedPercentText (value); }

juce::String formatM2MotionAmount (float value, int) { return signedPercentText (value); }

juce::String formatPercentOneDecimal (float value, int) { return percentOneDecimalText (value); }

juce::String formatTrimDb (float value, int) { return trimDbText (value); }

juce::String formatVowelPosition (float value, int) { return vowelText (value); }

juce::String formatSkewOctaves (float value, int) { return skewOctavesText (value); }

juce::String formatDriftRateHz (float value, int) { return driftRateText (value); }

juce::String formatStageMixPercent (float value, int) { return stageMixText (value); }

juce::String formatPhaseDegrees (float value, int) { return phaseDegreesText (value); }

EditorValueText editorValueText (OrvaneParameters::Text text)
{
    using OrvaneParameters::Text;
    // Has to match floatTextOf case by case, or the editor and the host would show the same value
    // differently. The result is null for plain and scope, so a caller must test it before
    // calling.
    switch (text)
    {
        case Text::motionRate: return motionRateText<double>;
        case Text::motionAmount:
        case Text::m2MotionAmount: return signedPercentText<double>;
        case Text::percentOneDecimal: return percentOneDecimalText<double>;
        case Text::trimDb: return trimDbText<double>;
        case Text::vowel: return vowelText<double>;
        case Text::skewOctaves: return skewOctavesText<double>;
        case Text::driftRate: return driftRateText<double>;
        case Text::stageMix: return stageMixText<double>;
        case Text::phaseDegrees: return phaseDegreesText<double>;
        case Text::plain:
        case Text::scope: break;
    }
    return nullptr;
}

EditorValueText editorValueText (OrvaneParameterSlots::GlobalParam slot)
{
    // Taking the text kind from the slot's table row ties a control to the same format the host
    // parameter was built with.
    return editorValueText (OrvaneParameters::spec (slot).text);
}

EditorValueText editorValueText (OrvaneParameterSlots::StageParam slot)
{
    return editorValueText (OrvaneParameters::spec (slot).text);
}

juce::AudioProcessorValueTreeState::ParameterLayout createOrvaneParameterLayout()
{
    const auto& hostParameters = OrvaneParamIDs::hostParameters();
    LayoutBuilder builder;
    builder.parameters.reserve (hostParameters.size());
    for (const auto& parameter : hostParameters)
        builder.add (*parameter.spec, parameter.id, parameter.name);
    // The layout moves the pointers out of this range and takes ownership, leaving the builder's
    // entries null.
    return { builder.parameters.begin(), builder.parameters.end() };
}
