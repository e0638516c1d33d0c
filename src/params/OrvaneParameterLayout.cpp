#include "params/OrvaneParameterLayout.h"

#include "engine/stages/OrvaneBand.h"
#include "engine/stages/OrvaneChain.h"
#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <cstdint>

namespace
{
using FloatText = std::function<juce::String (float, int)>;
using BoolText = std::function<juce::String (bool, int)>;
using Range = juce::NormalisableRange<float>;

constexpr int kNumStages = OrvaneChain::kNumStages;
constexpr int kDefaultDivisionIndex = 8; // "1/4"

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

class LayoutBuilder
{
public:
    void addFloat (const juce::String& id, const juce::String& name, Range range, float defaultValue,
                   FloatText text = nullptr, const juce::String& label = {})
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);

        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction (std::move (text));

        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, std::move (range),
                                                                 defaultValue, attributes));
    }

    void addBool (const juce::String& id, const juce::String& name, bool defaultValue, BoolText text = nullptr)
    {
        auto attributes = juce::AudioParameterBoolAttributes();

        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction (std::move (text));

        layout.add (
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue, attributes));
    }

    void addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                    int defaultIndex)
    {
        layout.add (
            std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, defaultIndex));
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
};

void addGlobals (LayoutBuilder& b)
{
    namespace ID = OrvaneParamIDs;

    b.addFloat (ID::focusHz, "Focus", skewedRange (20.0f, 20000.0f, 0.3f), 1000.0f);
    b.addFloat (ID::spread, "Spread", linearRange (0.25f, 4.0f), 1.0f);
    b.addBool (ID::driveScope, "Drive Scope", false, formatScopeLabel);
    b.addBool (ID::modScope, "Mod Scope", false, formatScopeLabel);
    b.addFloat (ID::globalDrive, "Global Drive", skewedRange (1.0f, 8.0f, 0.5f), 1.0f);
    b.addFloat (ID::globalModRateHz, "Global Mod Rate", skewedRange (0.02f, 256.0f, 0.2f), 2.0f, formatMotionRateHz);
    b.addFloat (ID::globalModDepthHz, "Global Mod Depth", skewedRange (0.0f, 4000.0f, 0.4f), 0.0f);
    b.addChoice (ID::globalMotionSource, "Global Motion Source", motionSourceLabels(), 0);
    b.addFloat (ID::globalMotionAmount, "Global Motion Amount", makeBipolarQuadraticRange (-1.0f, 1.0f), 0.0f,
                formatMotionAmount);
    b.addBool (ID::m2Scope, "M2 Scope", false, formatScopeLabel);
    b.addBool (ID::globalM2Enabled, "Global M2 Enabled", false);
    b.addChoice (ID::globalM2Source, "Global M2 Source", motionSourceLabels(), 0);
    b.addFloat (ID::globalM2RateHz, "Global M2 Rate", skewedRange (0.02f, 256.0f, 0.2f), 0.25f, formatMotionRateHz);
    b.addFloat (ID::globalM2FrequencyDepthHz, "Global M2 Frequency Depth", skewedRange (0.0f, 4000.0f, 0.4f), 0.0f);
    b.addFloat (ID::globalM2MotionAmount, "Global M2 Motion Amount", makeBipolarQuadraticRange (-1.0f, 1.0f), 0.0f,
                formatM2MotionAmount);
    b.addBool (ID::pluginBypass, "Bypass", false);
    b.addFloat (ID::mixPercent, "Filter Mix", steppedRange (0.0f, 100.0f, 0.1f), 100.0f, formatPercentOneDecimal);
    b.addFloat (ID::outputTrimDb, "Output", steppedRange (-24.0f, 12.0f, 0.1f), 0.0f, formatTrimDb);
}

void addMainStageSet (LayoutBuilder& b, int n)
{
    auto id = [n] (const char* suffix) { return OrvaneParamIDs::stageParam (n, suffix); };
    auto name = [n] (const char* namePart) { return stageName (n, namePart); };

    b.addBool (id ("_enabled"), name (" Enabled"), false);
    b.addFloat (id ("_octaveOffset"), name (" Offset (oct)"), linearRange (-10.0f, 10.0f),
                OrvaneChain::kDefaultOctaveOffset);
    b.addFloat (id ("_resonance"), name (" Resonance"), skewedRange (0.3f, 50.0f, 0.267f), 1.0f);
    b.addFloat (id ("_drive"), name (" Drive"), skewedRange (1.0f, 8.0f, 0.5f), 1.0f);
    b.addFloat (id ("_modRateHz"), name (" Mod Rate"), skewedRange (0.02f, 256.0f, 0.2f), 2.0f, formatMotionRateHz);
    b.addFloat (id ("_modDepthHz"), name (" Mod Depth"), skewedRange (0.0f, 4000.0f, 0.4f), 0.0f);
    b.addChoice (id ("_filterMode"), name (" Filter Mode"), filterModeLabels(), 0);
    b.addFloat (id ("_gainDb"), name (" Gain"), linearRange (-24.0f, 24.0f), 0.0f);
    b.addFloat (id ("_combFeedback"), name (" Comb Feedback"), linearRange (-0.95f, 0.95f),
                OrvaneBand::kDefaultCombFeedback);
    b.addFloat (id ("_combDamping"), name (" Comb Damping"), linearRange (0.0f, 1.0f), OrvaneBand::kDefaultCombDamping);
    b.addFloat (id ("_formantVowel"), name (" Vowel"), linearRange (0.0f, 4.0f), OrvaneBand::kDefaultFormantVowel,
                formatVowelPosition);
    b.addFloat (id ("_formantAmount"), name (" Formant Amount"), linearRange (0.0f, 1.0f),
                OrvaneBand::kDefaultFormantAmount);
    b.addFloat (id ("_stereoSkewOctaves"), name (" Stereo Skew"), makeBipolarQuadraticRange (-2.0f, 2.0f),
                OrvaneBand::kDefaultStereoSkewOctaves, formatSkewOctaves);
    b.addChoice (id ("_motionSource"), name (" Motion Source"), motionSourceLabels(), 0);
    b.addChoice (id ("_motionTarget"), name (" Motion Target"), motion1TargetLabels(), 0);
    b.addFloat (id ("_motionAmount"), name (" Motion Amount"), makeBipolarQuadraticRange (-1.0f, 1.0f),
                OrvaneBand::kDefaultMotionAmount, formatMotionAmount);
    b.addBool (id ("_m2Enabled"), name (" M2 Enabled"), false);
    b.addChoice (id ("_m2Source"), name (" M2 Source"), motionSourceLabels(), 0);
    b.addFloat (id ("_m2RateHz"), name (" M2 Rate"), skewedRange (0.02f, 256.0f, 0.2f), OrvaneBand::kDefaultM2RateHz,
                formatMotionRateHz);
    b.addChoice (id ("_m2Target"), name (" M2 Target"), motion2TargetLabels(), 0);
    b.addFloat (id ("_m2FrequencyDepthHz"), name (" M2 Frequency Depth"), skewedRange (0.0f, 4000.0f, 0.4f), 0.0f);
    b.addFloat (id ("_m2MotionAmount"), name (" M2 Motion Amount"), makeBipolarQuadraticRange (-1.0f, 1.0f),
                OrvaneBand::kDefaultM2MotionAmount, formatM2MotionAmount);
}

void addDrift (LayoutBuilder& b)
{
    namespace ID = OrvaneParamIDs;

    b.addBool (ID::driftEnabled, "Drift", false);
    b.addFloat (ID::driftAmount, "Drift Amount", steppedRange (0.0f, 100.0f, 0.1f), 20.0f, formatPercentOneDecimal);
    b.addFloat (ID::driftRateHz, "Drift Rate", centredRange (0.05f, 3.0f, 0.55f), 0.55f, formatDriftRateHz);
    b.addFloat (ID::driftFlutter, "Drift Flutter", steppedRange (0.0f, 100.0f, 0.1f), 15.0f, formatPercentOneDecimal);
    b.addFloat (ID::driftStereo, "Drift Stereo", steppedRange (0.0f, 100.0f, 0.1f), 0.0f, formatPercentOneDecimal);
    b.addChoice (ID::driftMode, "Drift Mode", { "Tape", "Vinyl" }, 0);
    b.addFloat (ID::driftMix, "Drift Mix", steppedRange (0.0f, 100.0f, 0.1f), 100.0f, formatPercentOneDecimal);
}

void addStageMixAndSync (LayoutBuilder& b)
{
    using OrvaneParamIDs::stageParam;

    for (int n = 1; n <= kNumStages; ++n)
        b.addFloat (stageParam (n, "_mixPercent"), stageName (n, " Mix"), steppedRange (0.0f, 100.0f, 0.1f), 100.0f,
                    formatStageMixPercent);

    for (int n = 1; n <= kNumStages; ++n)
        b.addBool (stageParam (n, "_m1TempoSync"), stageName (n, " M1 Sync"), false);

    for (int n = 1; n <= kNumStages; ++n)
        b.addChoice (stageParam (n, "_m1SyncDivision"), stageName (n, " M1 Division"), TempoSync::divisionLabels(),
                     kDefaultDivisionIndex);

    for (int n = 1; n <= kNumStages; ++n)
        b.addBool (stageParam (n, "_m2TempoSync"), stageName (n, " M2 Sync"), false);

    for (int n = 1; n <= kNumStages; ++n)
        b.addChoice (stageParam (n, "_m2SyncDivision"), stageName (n, " M2 Division"), TempoSync::divisionLabels(),
                     kDefaultDivisionIndex);
}

void addGlobalSyncAndSidechain (LayoutBuilder& b)
{
    namespace ID = OrvaneParamIDs;

    b.addBool (ID::globalModTempoSync, "Global M1 Sync", false);
    b.addChoice (ID::globalModSyncDivision, "Global M1 Division", TempoSync::divisionLabels(), kDefaultDivisionIndex);
    b.addBool (ID::globalM2TempoSync, "Global M2 Sync", false);
    b.addChoice (ID::globalM2SyncDivision, "Global M2 Division", TempoSync::divisionLabels(), kDefaultDivisionIndex);
    b.addBool (ID::sidechainEnabled, "Sidechain Enable", false);
    b.addChoice (ID::sidechainInputSource, "Sidechain Input", { "Internal", "External" }, 0);
    b.addFloat (ID::sidechainLevelDb, "Sidechain Level", linearRange (-24.0f, 24.0f), 0.0f, nullptr, "dB");
    b.addFloat (ID::sidechainThresholdDb, "Sidechain Threshold", linearRange (-60.0f, 0.0f), -24.0f, nullptr, "dB");
    b.addFloat (ID::sidechainAttackMs, "Sidechain Attack", skewedRange (0.1f, 300.0f, 0.3f), 10.0f, nullptr, "ms");
    b.addFloat (ID::sidechainReleaseMs, "Sidechain Release", skewedRange (10.0f, 1000.0f, 0.3f), 100.0f, nullptr, "ms");
}

void addStageSidechainAndPhase (LayoutBuilder& b)
{
    using OrvaneParamIDs::stagePrefixed;

    for (int n = 1; n <= kNumStages; ++n)
        b.addBool (stagePrefixed ("stageSidechainEnabled", n), stageName (n, " Sidechain Enable"), false);

    for (int n = 1; n <= kNumStages; ++n)
        b.addChoice (stagePrefixed ("stageSidechainTarget", n), stageName (n, " Sidechain Target"),
                     motion1TargetLabels(), 0);

    for (int n = 1; n <= kNumStages; ++n)
        b.addFloat (stagePrefixed ("stageSidechainDepthPercent", n), stageName (n, " Sidechain Depth"),
                    linearRange (-100.0f, 100.0f), 25.0f, nullptr, "%");

    for (int n = 1; n <= kNumStages; ++n)
        b.addFloat (stagePrefixed ("stageM1PhaseOffsetDegrees", n), stageName (n, " M1 Phase Offset"),
                    steppedRange (0.0f, 359.0f, 1.0f), 0.0f, formatPhaseDegrees);

    for (int n = 1; n <= kNumStages; ++n)
        b.addFloat (stagePrefixed ("stageM2PhaseOffsetDegrees", n), stageName (n, " M2 Phase Offset"),
                    steppedRange (0.0f, 359.0f, 1.0f), 0.0f, formatPhaseDegrees);
}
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

juce::AudioProcessorValueTreeState::ParameterLayout TheOrvaneAudioProcessor::createParameterLayout()
{
    LayoutBuilder builder;

    addGlobals (builder);

    for (int n = 1; n <= kNumStages; ++n)
        addMainStageSet (builder, n);

    addDrift (builder);
    addStageMixAndSync (builder);
    addGlobalSyncAndSidechain (builder);
    addStageSidechainAndPhase (builder);

    builder.addFloat (OrvaneParamIDs::globalMotionIntensityPercent, "Motion Intensity",
                      centredRange (0.0f, 150.0f, 100.0f), 100.0f, formatPercentOneDecimal, "%");

    return std::move (builder.layout);
}
