#include "params/OrvaneParameterLayout.h"

#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <cstdint>

namespace
{
using FloatText = std::function<juce::String (float, int)>;
using BoolText = std::function<juce::String (bool, int)>;
using Range = juce::NormalisableRange<float>;

// Nearest integer in single precision with halves going away from zero
// (juce::roundToInt would send 12.5 to 12).
juce::String wholeNumberText (float value)
{
    const float rounded = std::round (value);

    if (! (std::abs (rounded) < 9.0e18f))
        return juce::String (static_cast<double> (rounded), 0);

    return juce::String (static_cast<juce::int64> (rounded));
}

juce::String decimalsText (float value, int decimals) { return juce::String (static_cast<double> (value), decimals); }

juce::String signText (float value) { return value > 0.0f ? "+" : ""; }

juce::String formatSignedPercent (float value)
{
    if (std::abs (value) < 0.005f)
        return "0%";

    const float percent = value * 100.0f;
    return signText (value) + wholeNumberText (percent) + "%";
}

// The skew that puts centre at the middle of the normalised travel.
float skewForCentre (float start, float end, float centre)
{
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

Range skewedRange (float start, float end, float skew) { return Range (start, end, 0.0f, skew); }

Range steppedRange (float start, float end, float interval) { return Range (start, end, interval); }

Range linearRange (float start, float end) { return Range (start, end); }

Range centredRange (float start, float end, float centre)
{
    return Range (start, end, 0.0f, skewForCentre (start, end, centre));
}

juce::StringArray filterModeLabels()
{
    return { "Lowpass",    "Bandpass", "Highpass", "Notch",   "Low Shelf",
             "High Shelf", "Peak",     "Comb",     "Formant", "All Pass" };
}

juce::StringArray motion1TargetLabels()
{
    return { "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain" };
}

juce::StringArray motion2TargetLabels()
{
    auto labels = motion1TargetLabels();
    labels.add ("Motion 1 Rate");
    labels.add ("Motion 1 Depth");
    return labels;
}

juce::String stageName (int stageNumber, const char* namePart)
{
    return "Stage " + juce::String (stageNumber) + namePart;
}

Range rangeOf (const OrvaneParameters::Range& r)
{
    using OrvaneParameters::Shape;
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
    return nullptr;
}

juce::StringArray choicesOf (OrvaneParameters::Choices choices)
{
    using OrvaneParameters::Choices;
    switch (choices)
    {
        case Choices::filterModes: return filterModeLabels();
        case Choices::motionSources: return motionSourceLabels();
        case Choices::motion1Targets: return motion1TargetLabels();
        case Choices::motion2Targets: return motion2TargetLabels();
        case Choices::divisions: return TempoSync::divisionLabels();
        case Choices::driftModes: return { "Tape", "Vinyl" };
        case Choices::sidechainInputs: return { "Internal", "External" };
        case Choices::none: break;
    }
    return {};
}

class LayoutBuilder
{
public:
    // One parameter of the table, for a stage number (0 for a global).
    void add (const OrvaneParameters::Spec& spec, int stageNumber)
    {
        using OrvaneParameters::Kind;
        const auto id = OrvaneParamIDs::parameterId (spec, stageNumber);
        const juce::String name = stageNumber > 0 ? stageName (stageNumber, spec.name) : juce::String (spec.name);
        const juce::ParameterID parameterId { id, 0 };

        switch (spec.kind)
        {
            case Kind::number:
            {
                auto attributes = juce::AudioParameterFloatAttributes().withLabel (spec.label);
                if (auto text = floatTextOf (spec.text))
                    attributes = attributes.withStringFromValueFunction (std::move (text));
                layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId, name, rangeOf (spec.range),
                                                                         spec.defaultValue, attributes));
                break;
            }
            case Kind::toggle:
            {
                auto attributes = juce::AudioParameterBoolAttributes();
                if (spec.text == OrvaneParameters::Text::scope)
                    attributes = attributes.withStringFromValueFunction (BoolText (formatScopeLabel));
                layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, name, spec.defaultValue >= 0.5f,
                                                                        attributes));
                break;
            }
            case Kind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (parameterId, name, choicesOf (spec.choices),
                                                                          (int) spec.defaultValue));
                break;
        }
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
};
} // namespace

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

juce::NormalisableRange<float> makeBipolarQuadraticRange (float start, float end)
{
    auto fromNormalised = [] (float, float rangeEnd, float proportion)
    {
        const float x = (proportion + proportion) - 1.0f;
        const float magnitude = rangeEnd * x * x;
        return x < 0.0f ? -magnitude : magnitude;
    };

    auto toNormalised = [] (float, float rangeEnd, float value)
    {
        const float b = juce::jlimit (0.0f, 1.0f, std::abs (value) / rangeEnd);
        const float s = value < 0.0f ? -std::sqrt (b) : std::sqrt (b);
        return (s + 1.0f) * 0.5f;
    };

    return { start, end, fromNormalised, toNormalised };
}

juce::String formatScopeLabel (bool isGlobal, int) { return isGlobal ? "Global" : "Stage"; }

juce::String formatMotionRateHz (float value, int)
{
    if (value < 10.0f)
        return decimalsText (value, 2) + " Hz";

    if (value < 100.0f)
        return decimalsText (value, 1) + " Hz";

    return wholeNumberText (value) + " Hz";
}

juce::String formatMotionAmount (float value, int) { return formatSignedPercent (value); }

juce::String formatM2MotionAmount (float value, int) { return formatSignedPercent (value); }

juce::String formatPercentOneDecimal (float value, int) { return decimalsText (value, 1) + "%"; }

juce::String formatTrimDb (float value, int) { return signText (value) + decimalsText (value, 1) + " dB"; }

juce::String formatVowelPosition (float value, int)
{
    static const char* const letters[] = { "A", "E", "I", "O", "U" };

    // Written so that a NaN lands on the first vowel.
    const float e = value > 4.0f ? 4.0f : (value >= 0.0f ? value : 0.0f);
    const int i = juce::jlimit (0, 3, static_cast<int> (std::floor (e)));
    const float f = e - static_cast<float> (i);

    if (f < 0.005f)
        return letters[i];

    if (f > 0.995f)
        return letters[i + 1];

    return juce::String (letters[i]) + " -> " + letters[i + 1] + " " + wholeNumberText (f * 100.0f) + "%";
}

juce::String formatSkewOctaves (float value, int)
{
    if (std::abs (value) < 0.005f)
        return "0.00 oct";

    return signText (value) + decimalsText (value, 2) + " oct";
}

juce::String formatDriftRateHz (float value, int) { return decimalsText (value, 2) + " Hz"; }

juce::String formatStageMixPercent (float value, int) { return wholeNumberText (value) + "%"; }

juce::String formatPhaseDegrees (float value, int)
{
    return wholeNumberText (value) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
}

juce::AudioProcessorValueTreeState::ParameterLayout createOrvaneParameterLayout()
{
    using namespace OrvaneParameters;
    LayoutBuilder builder;

    // The table is in the host's order; a run of stage parameters is laid out stage by
    // stage, or parameter by parameter across the eight stages, as its rows say.
    for (int row = 0; row < kNumSpecs;)
    {
        const auto order = kTable[row].order;
        if (order == Order::once)
        {
            builder.add (kTable[row++], 0);
            continue;
        }

        int end = row;
        while (end < kNumSpecs && kTable[end].order == order)
            ++end;

        if (order == Order::stageByStage)
        {
            for (int n = 1; n <= kNumStages; ++n)
                for (int r = row; r < end; ++r)
                    builder.add (kTable[r], n);
        }
        else
        {
            for (int r = row; r < end; ++r)
                for (int n = 1; n <= kNumStages; ++n)
                    builder.add (kTable[r], n);
        }
        row = end;
    }

    return std::move (builder.layout);
}
