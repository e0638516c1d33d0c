/*
 * Compares the plugin's parameters, as a host sees them, with a second table written out by hand.
 * LayoutHost builds a real value tree state from the plugin's layout, and expectedTable() places
 * one Expected row at each host position; the main test then walks both side by side. The fixture
 * creates a single host for its whole suite, and its tests only read from it. The remaining tests
 * need no host: they call the label lists, the text formatters for host and editor, and the
 * bipolar range directly.
 */
#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "params/OrvaneParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace
{
// The groups in expectedTable() add up to this: 18 globals, 8 x 22 stage rows, 7 for Drift, 8 x 5
// for mix and sync, 10 for global sync and sidechain, 8 x 5 for stage sidechain and phase, and 1
// last.
constexpr int kNumParameters = 292;

// The smallest processor that can own a value tree state built from the layout.
class LayoutHost : public juce::AudioProcessor
{
public:
    // The state's constructor adds the layout's parameters to this processor in layout order,
    // which is why getParameters() can be compared by position. The null argument means there is
    // no undo manager.
    LayoutHost()
        : state (*this, nullptr, "PARAMETERS", TheOrvaneAudioProcessor::createParameterLayout())
    {
    }

    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return "LayoutHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The using declaration above keeps the base class's double-precision overload visible, which
    // this override would otherwise hide.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Being a member, it is destroyed before the AudioProcessor base, which owns the parameters it
    // refers to.
    juce::AudioProcessorValueTreeState state;
};

// Selects which JUCE parameter class a row must have, and with it the checks the main test makes.
enum class Kind
{
    Float,
    Bool,
    Choice
};
using FloatText = juce::String (*) (float, int);
using BoolText = juce::String (*) (bool, int);

// One row of the expected table. The helpers below fill in only what their kind needs and leave
// the rest at these defaults, which the test does not read for that kind.
struct Expected
{
    juce::String id;
    juce::String name;
    Kind kind = Kind::Float;
    float start = 0.0f, end = 1.0f, skew = 1.0f, interval = 0.0f;
    // When set, skew is not compared. The test probes the curve at two points instead, since the
    // mapping is not a plain skew.
    bool bipolar = false;
    float defaultValue = 0.0f; // Float value, Bool 0/1, Choice index
    juce::String label;
    juce::StringArray choices;
    // Null in either text field means the framework's own text: seven decimals for a float, "Off"
    // for a switch that is off.
    FloatText floatText = nullptr;
    BoolText boolText = nullptr;
};

// Mind the argument order: the default value comes before skew and interval, so a swapped pair
// still compiles.
Expected floatParam (juce::String id, juce::String name, float start, float end, float def, float skew = 1.0f,
                     float interval = 0.0f, FloatText text = nullptr, juce::String label = {})
{
    Expected e;
    e.id = std::move (id);
    e.name = std::move (name);
    e.start = start;
    e.end = end;
    e.skew = skew;
    e.interval = interval;
    e.defaultValue = def;
    e.floatText = text;
    e.label = std::move (label);
    return e;
}

// The range runs from -end to end, so only the upper limit is given. The skew of 1 passed on here
// is just a filler.
Expected bipolarParam (juce::String id, juce::String name, float end, float def, FloatText text)
{
    auto e = floatParam (std::move (id), std::move (name), -end, end, def, 1.0f, 0.0f, text);
    e.bipolar = true;
    return e;
}

// There is no default argument because the test expects every switch to start off.
Expected boolParam (juce::String id, juce::String name, BoolText text = nullptr)
{
    Expected e;
    e.id = std::move (id);
    e.name = std::move (name);
    e.kind = Kind::Bool;
    e.boolText = text;
    return e;
}

// The index shares the float defaultValue field with the other kinds. Small whole numbers are
// exact in a float, so casting back loses nothing.
Expected choiceParam (juce::String id, juce::String name, juce::StringArray choices, int defaultIndex = 0)
{
    Expected e;
    e.id = std::move (id);
    e.name = std::move (name);
    e.kind = Kind::Choice;
    e.choices = std::move (choices);
    e.defaultValue = static_cast<float> (defaultIndex);
    return e;
}

const juce::StringArray kFilterModes { "Lowpass",    "Bandpass", "Highpass", "Notch",   "Low Shelf",
                                       "High Shelf", "Peak",     "Comb",     "Formant", "All Pass" };
const juce::StringArray kSources {
    "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Smooth Random"
};
const juce::StringArray kM1Targets { "Frequency", "Stereo Skew", "Formant Amount", "Formant Vowel", "Gain" };
// The first five entries match kM1Targets in order, so an index up to 4 means the same target in
// both lists. The sidechain target uses the shorter list.
const juce::StringArray kM2Targets { "Frequency", "Stereo Skew",   "Formant Amount", "Formant Vowel",
                                     "Gain",      "Motion 1 Rate", "Motion 1 Depth" };
// Order matters, as the defaults are given by index: counting from 0, entry 8 is "1/4".
const juce::StringArray kDivisions { "8 Bars", "4 Bars",  "2 Bars", "1 Bar",  "1/2 D",  "1/2",    "1/2 T",
                                     "1/4 D",  "1/4",     "1/4 T",  "1/8 D",  "1/8",    "1/8 T",  "1/16 D",
                                     "1/16",   "1/16 T",  "1/32 D", "1/32",   "1/32 T", "1/64 D", "1/64",
                                     "1/64 T", "1/128 D", "1/128",  "1/128 T" };

// The whole table, each parameter placed at its host position (1-based) by the
// position rules of its group rather than by the order it was written in.
std::vector<Expected> expectedTable()
{
    // One slot more than there are parameters lets the 1-based position serve as the index; slot 0
    // stays empty. The optional tells a position nobody filled from one holding a default row.
    std::vector<std::optional<Expected>> slots (kNumParameters + 1);
    // ASSERT macros return from the function they stand in, here just the lambda. A bad position
    // or a double placement is recorded as a failure and skipped, while the rest of the table is
    // still built.
    auto place = [&slots] (int position, Expected e)
    {
        ASSERT_TRUE (position >= 1 && position <= kNumParameters) << position;
        ASSERT_FALSE (slots[(size_t) position].has_value()) << "position " << position << " placed twice";
        slots[(size_t) position] = std::move (e);
    };

    const std::vector<Expected> globals {
        floatParam ("focusHz", "Focus", 20.0f, 20000.0f, 1000.0f, 0.3f),
        floatParam ("spread", "Spread", 0.25f, 4.0f, 1.0f),
        boolParam ("driveScope", "Drive Scope", formatScopeLabel),
        boolParam ("modScope", "Mod Scope", formatScopeLabel),
        floatParam ("globalDrive", "Global Drive", 1.0f, 8.0f, 1.0f, 0.5f),
        floatParam ("globalModRateHz", "Global Mod Rate", 0.02f, 256.0f, 2.0f, 0.2f, 0.0f, formatMotionRateHz),
        floatParam ("globalModDepthHz", "Global Mod Depth", 0.0f, 4000.0f, 0.0f, 0.4f),
        choiceParam ("globalMotionSource", "Global Motion Source", kSources),
        bipolarParam ("globalMotionAmount", "Global Motion Amount", 1.0f, 0.0f, formatMotionAmount),
        boolParam ("m2Scope", "M2 Scope", formatScopeLabel),
        boolParam ("globalM2Enabled", "Global M2 Enabled"),
        choiceParam ("globalM2Source", "Global M2 Source", kSources),
        floatParam ("globalM2RateHz", "Global M2 Rate", 0.02f, 256.0f, 0.25f, 0.2f, 0.0f, formatMotionRateHz),
        floatParam ("globalM2FrequencyDepthHz", "Global M2 Frequency Depth", 0.0f, 4000.0f, 0.0f, 0.4f),
        bipolarParam ("globalM2MotionAmount", "Global M2 Motion Amount", 1.0f, 0.0f, formatM2MotionAmount),
        boolParam ("pluginBypass", "Bypass"),
        floatParam ("mixPercent", "Filter Mix", 0.0f, 100.0f, 100.0f, 1.0f, 0.1f, formatPercentOneDecimal),
        floatParam ("outputTrimDb", "Output", -24.0f, 12.0f, 0.0f, 1.0f, 0.1f, formatTrimDb),
    };
    for (size_t i = 0; i < globals.size(); ++i)
        place (1 + (int) i, globals[i]);

    // Each stage has 22 consecutive positions after the 18 globals, so the order inside this list
    // is the host order.
    for (int n = 1; n <= 8; ++n)
    {
        const auto id = [n] (const char* suffix) { return "stage" + juce::String (n) + suffix; };
        const auto name = [n] (const char* part) { return "Stage " + juce::String (n) + part; };
        const std::vector<Expected> stage {
            boolParam (id ("_enabled"), name (" Enabled")),
            floatParam (id ("_octaveOffset"), name (" Offset (oct)"), -10.0f, 10.0f, -0.321928f),
            floatParam (id ("_resonance"), name (" Resonance"), 0.3f, 50.0f, 1.0f, 0.267f),
            floatParam (id ("_drive"), name (" Drive"), 1.0f, 8.0f, 1.0f, 0.5f),
            floatParam (id ("_modRateHz"), name (" Mod Rate"), 0.02f, 256.0f, 2.0f, 0.2f, 0.0f, formatMotionRateHz),
            floatParam (id ("_modDepthHz"), name (" Mod Depth"), 0.0f, 4000.0f, 0.0f, 0.4f),
            choiceParam (id ("_filterMode"), name (" Filter Mode"), kFilterModes),
            floatParam (id ("_gainDb"), name (" Gain"), -24.0f, 24.0f, 0.0f),
            floatParam (id ("_combFeedback"), name (" Comb Feedback"), -0.95f, 0.95f, 0.5f),
            floatParam (id ("_combDamping"), name (" Comb Damping"), 0.0f, 1.0f, 0.3f),
            floatParam (id ("_formantVowel"), name (" Vowel"), 0.0f, 4.0f, 0.0f, 1.0f, 0.0f, formatVowelPosition),
            floatParam (id ("_formantAmount"), name (" Formant Amount"), 0.0f, 1.0f, 1.0f),
            bipolarParam (id ("_stereoSkewOctaves"), name (" Stereo Skew"), 2.0f, 0.0f, formatSkewOctaves),
            choiceParam (id ("_motionSource"), name (" Motion Source"), kSources),
            choiceParam (id ("_motionTarget"), name (" Motion Target"), kM1Targets),
            bipolarParam (id ("_motionAmount"), name (" Motion Amount"), 1.0f, 0.0f, formatMotionAmount),
            boolParam (id ("_m2Enabled"), name (" M2 Enabled")),
            choiceParam (id ("_m2Source"), name (" M2 Source"), kSources),
            floatParam (id ("_m2RateHz"), name (" M2 Rate"), 0.02f, 256.0f, 0.25f, 0.2f, 0.0f, formatMotionRateHz),
            choiceParam (id ("_m2Target"), name (" M2 Target"), kM2Targets),
            floatParam (id ("_m2FrequencyDepthHz"), name (" M2 Frequency Depth"), 0.0f, 4000.0f, 0.0f, 0.4f),
            bipolarParam (id ("_m2MotionAmount"), name (" M2 Motion Amount"), 1.0f, 0.0f, formatM2MotionAmount),
        };
        // Stage 1's first row lands on 18 + 0 + 1 = 19 and stage 8's last on 18 + 154 + 22 = 194,
        // right before Drift begins at 195.
        for (size_t k = 1; k <= stage.size(); ++k)
            place (18 + 22 * (n - 1) + (int) k, stage[k - 1]);
    }

    const std::vector<Expected> drift {
        boolParam ("driftEnabled", "Drift"),
        floatParam ("driftAmount", "Drift Amount", 0.0f, 100.0f, 20.0f, 1.0f, 0.1f, formatPercentOneDecimal),
        floatParam ("driftRateHz", "Drift Rate", 0.05f, 3.0f, 0.55f, 0.39051595f, 0.0f, formatDriftRateHz),
        floatParam ("driftFlutter", "Drift Flutter", 0.0f, 100.0f, 15.0f, 1.0f, 0.1f, formatPercentOneDecimal),
        floatParam ("driftStereo", "Drift Stereo", 0.0f, 100.0f, 0.0f, 1.0f, 0.1f, formatPercentOneDecimal),
        choiceParam ("driftMode", "Drift Mode", { "Tape", "Vinyl" }),
        floatParam ("driftMix", "Drift Mix", 0.0f, 100.0f, 100.0f, 1.0f, 0.1f, formatPercentOneDecimal),
    };
    for (size_t i = 0; i < drift.size(); ++i)
        place (195 + (int) i, drift[i]);

    // From here the rows are grouped by parameter rather than by stage: all eight mixes, then all
    // eight M1 sync switches, and so on.
    for (int n = 1; n <= 8; ++n)
    {
        const auto id = [n] (const char* suffix) { return "stage" + juce::String (n) + suffix; };
        const auto name = [n] (const char* part) { return "Stage " + juce::String (n) + part; };
        const std::vector<Expected> families {
            floatParam (id ("_mixPercent"), name (" Mix"), 0.0f, 100.0f, 100.0f, 1.0f, 0.1f, formatStageMixPercent),
            boolParam (id ("_m1TempoSync"), name (" M1 Sync")),
            choiceParam (id ("_m1SyncDivision"), name (" M1 Division"), kDivisions, 8),
            boolParam (id ("_m2TempoSync"), name (" M2 Sync")),
            choiceParam (id ("_m2SyncDivision"), name (" M2 Division"), kDivisions, 8),
        };
        // j picks the family and n the stage within it. Stage 3's M1 Division, the third family,
        // lands on 202 + 16 + 2 = 220, and the last row of all on 241.
        for (size_t j = 1; j <= families.size(); ++j)
            place (202 + 8 * ((int) j - 1) + (n - 1), families[j - 1]);
    }

    // These fill positions 242 to 251. The level, threshold and time rows have no formatter, so
    // their text is a bare number and the unit is in the label instead.
    const std::vector<Expected> syncAndSidechain {
        boolParam ("globalModTempoSync", "Global M1 Sync"),
        choiceParam ("globalModSyncDivision", "Global M1 Division", kDivisions, 8),
        boolParam ("globalM2TempoSync", "Global M2 Sync"),
        choiceParam ("globalM2SyncDivision", "Global M2 Division", kDivisions, 8),
        boolParam ("sidechainEnabled", "Sidechain Enable"),
        choiceParam ("sidechainInputSource", "Sidechain Input", { "Internal", "External" }),
        floatParam ("sidechainLevelDb", "Sidechain Level", -24.0f, 24.0f, 0.0f, 1.0f, 0.0f, nullptr, "dB"),
        floatParam ("sidechainThresholdDb", "Sidechain Threshold", -60.0f, 0.0f, -24.0f, 1.0f, 0.0f, nullptr, "dB"),
        floatParam ("sidechainAttackMs", "Sidechain Attack", 0.1f, 300.0f, 10.0f, 0.3f, 0.0f, nullptr, "ms"),
        floatParam ("sidechainReleaseMs", "Sidechain Release", 10.0f, 1000.0f, 100.0f, 0.3f, 0.0f, nullptr, "ms"),
    };
    for (size_t i = 0; i < syncAndSidechain.size(); ++i)
        place (242 + (int) i, syncAndSidechain[i]);

    for (int n = 1; n <= 8; ++n)
    {
        // In this group the stage number ends the identifier, as in "stageSidechainTarget3",
        // whereas the earlier stage rows have it after "stage".
        const auto id = [n] (const char* prefix) { return prefix + juce::String (n); };
        const auto name = [n] (const char* part) { return "Stage " + juce::String (n) + part; };
        const std::vector<Expected> families {
            boolParam (id ("stageSidechainEnabled"), name (" Sidechain Enable")),
            choiceParam (id ("stageSidechainTarget"), name (" Sidechain Target"), kM1Targets),
            floatParam (id ("stageSidechainDepthPercent"), name (" Sidechain Depth"), -100.0f, 100.0f, 25.0f, 1.0f,
                        0.0f, nullptr, "%"),
            floatParam (id ("stageM1PhaseOffsetDegrees"), name (" M1 Phase Offset"), 0.0f, 359.0f, 0.0f, 1.0f, 1.0f,
                        formatPhaseDegrees),
            floatParam (id ("stageM2PhaseOffsetDegrees"), name (" M2 Phase Offset"), 0.0f, 359.0f, 0.0f, 1.0f, 1.0f,
                        formatPhaseDegrees),
        };
        // The same scheme as the families above, starting at 252 and ending at 252 + 32 + 7 = 291,
        // which leaves 292 for the last row.
        for (size_t j = 1; j <= families.size(); ++j)
            place (252 + 8 * ((int) j - 1) + (n - 1), families[j - 1]);
    }

    place (292, floatParam ("globalMotionIntensityPercent", "Motion Intensity", 0.0f, 150.0f, 100.0f, 1.7095115f, 0.0f,
                            formatPercentOneDecimal, "%"));

    std::vector<Expected> table;
    for (int position = 1; position <= kNumParameters; ++position)
    {
        // A gap is reported with ADD_FAILURE because ASSERT macros cannot be used in a function
        // that returns a value. The empty table then stops the caller at its size check, before
        // any row is read.
        if (! slots[(size_t) position].has_value())
        {
            ADD_FAILURE() << "no expectation for position " << position;
            return {};
        }
        table.push_back (*slots[(size_t) position]);
    }
    return table;
}

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once before the suite's first test, so host must not be used outside
    // the suite's tests, where it is null.
    static void SetUpTestSuite() { host = new LayoutHost(); }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }

    static const juce::Array<juce::AudioProcessorParameter*>& parameters() { return host->getParameters(); }

    // Gives an empty string for a parameter that carries no identifier, instead of dereferencing
    // null.
    static juce::String idAt (int index)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters()[index]);
        return withId != nullptr ? withId->paramID : juce::String();
    }

    static LayoutHost* host;
};

LayoutHost* ParameterLayoutTest::host = nullptr;

TEST_F (ParameterLayoutTest, EveryParameterMatchesItsRowInHostOrder)
{
    const auto table = expectedTable();
    // Both sizes are asserted before the loop, which indexes the table and the parameter list with
    // the same i.
    ASSERT_EQ (table.size(), (size_t) kNumParameters);
    ASSERT_EQ (parameters().size(), kNumParameters);

    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto& e = table[(size_t) i];
        auto* p = parameters()[i];
        // Adds the position and identifier to any failure below, as the checks themselves do not
        // say which row they belong to.
        SCOPED_TRACE ("position " + std::to_string (i + 1) + " " + e.id.toStdString());

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->paramID, e.id);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        // The argument is a length limit, set far above the longest name so that nothing is cut
        // off.
        EXPECT_EQ (p->getName (1024), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());

        const auto text = p->getText (p->getValue(), 0);

        if (e.kind == Kind::Float)
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
            ASSERT_NE (f, nullptr);
            const auto& r = f->getNormalisableRange();
            EXPECT_EQ (r.start, e.start);
            EXPECT_EQ (r.end, e.end);
            EXPECT_EQ (r.interval, e.interval);
            EXPECT_FALSE (r.symmetricSkew);
            EXPECT_EQ (f->get(), e.defaultValue);

            if (e.bipolar)
            {
                // The curve is quadratic around the middle: 0.75 lies halfway from centre to end,
                // and 0.5 squared gives a quarter of the end value. A linear range would give half
                // of it.
                EXPECT_NEAR (r.convertFrom0to1 (0.75f), e.end / 4.0f, 1.0e-6f);
                EXPECT_NEAR (r.convertFrom0to1 (0.25f), -e.end / 4.0f, 1.0e-6f);
            }
            else
            {
                EXPECT_EQ (r.skew, e.skew);
            }

            // The value is taken back from its normalised form, just as the host's text is,
            // because that round trip can shift a float slightly from the default in the table.
            const float shown = f->convertFrom0to1 (p->getValue());
            EXPECT_EQ (text, e.floatText != nullptr ? e.floatText (shown, 0) : juce::String (shown, 7));
        }
        else if (e.kind == Kind::Bool)
        {
            auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
            ASSERT_NE (b, nullptr);
            EXPECT_FALSE (b->get());
            EXPECT_EQ (text, e.boolText != nullptr ? e.boolText (false, 0) : juce::String ("Off"));
        }
        else
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (c, nullptr);
            EXPECT_EQ (c->choices, e.choices);
            EXPECT_EQ (c->getIndex(), (int) e.defaultValue);
            EXPECT_EQ (text, e.choices[(int) e.defaultValue]);
        }
    }

    // No subgroups means the host sees one flat list.
    EXPECT_TRUE (host->getParameterTree().getSubgroups (false).isEmpty());
}

TEST_F (ParameterLayoutTest, PresetEligibleOrderSkipsOnlyBypass)
{
    juce::StringArray eligible;
    for (int i = 0; i < parameters().size(); ++i)
        if (idAt (i) != OrvaneParamIDs::pluginBypass)
            eligible.add (idAt (i));

    // Bypass is position 16, index 15. Entries before it keep their index and later ones move down
    // by one, so "mixPercent" goes from index 16 to 15 and the last row from 291 to 290.
    ASSERT_EQ (eligible.size(), 291);
    EXPECT_EQ (eligible[14], "globalM2MotionAmount");
    EXPECT_EQ (eligible[15], "mixPercent");
    EXPECT_EQ (eligible[17], "stage1_enabled");
    EXPECT_EQ (eligible[290], "globalMotionIntensityPercent");
}

TEST_F (ParameterLayoutTest, IdentifiersAndHostNumbersAreDistinct)
{
    std::set<juce::String> ids;
    std::set<std::uint32_t> hostNumbers;

    for (int i = 0; i < parameters().size(); ++i)
    {
        const auto id = idAt (i);
        ids.insert (id);

        std::uint32_t h = 0;
        // Works out the string hash by hand, with unsigned arithmetic so that overflow wraps: "ab"
        // gives 31 x 97 + 98 = 3105. Comparing it with hashCode() pins the framework's formula as
        // well.
        for (auto c = id.getCharPointer(); ! c.isEmpty();)
            h = 31u * h + (std::uint32_t) c.getAndAdvance();
        h &= 0x7fffffffu;

        EXPECT_EQ (h, (std::uint32_t) id.hashCode() & 0x7fffffffu) << id;
        hostNumbers.insert (h);
    }

    // A set drops duplicates, so a repeat shows as a smaller size. The numbers are checked
    // separately because two different identifiers can still share a hash.
    EXPECT_EQ (ids.size(), (size_t) kNumParameters);
    EXPECT_EQ (hostNumbers.size(), (size_t) kNumParameters);
}

TEST_F (ParameterLayoutTest, CentredAndDefaultPositionsAndSnapping)
{
    auto* state = &host->state;
    auto range = [state] (const juce::String& id) { return state->getParameter (id)->getNormalisableRange(); };

    // Skew-for-centre evaluated in single precision reproduces the table values.
    EXPECT_EQ (std::log (0.5f) / std::log ((0.55f - 0.05f) / (3.0f - 0.05f)), 0.39051595f);
    // The skew that puts a chosen value at the middle is log(0.5) / log(proportion). Here 100 of
    // 150 is two thirds, and two thirds raised to 1.7095 is one half.
    EXPECT_EQ (std::log (0.5f) / std::log (100.0f / 150.0f), 1.7095115f);

    EXPECT_NEAR (range ("driftRateHz").convertTo0to1 (0.55f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (range ("globalMotionIntensityPercent").convertTo0to1 (100.0f), 0.5f, 1.0e-6f);
    EXPECT_FLOAT_EQ (range ("stage4_stereoSkewOctaves").convertTo0to1 (0.0f), 0.5f);

    auto* offset = state->getParameter ("stage3_octaveOffset");
    EXPECT_NEAR (offset->convertFrom0to1 (offset->getDefaultValue()), -0.321928f, 1.0e-6f);

    // An interval of 1 rounds 12.4 to 12, and 360 is held at the range's end of 359. With an
    // interval of 0.1, 33.33 becomes 33.3.
    EXPECT_EQ (range ("stageM1PhaseOffsetDegrees2").snapToLegalValue (12.4f), 12.0f);
    EXPECT_EQ (range ("stageM2PhaseOffsetDegrees8").snapToLegalValue (360.0f), 359.0f);
    EXPECT_NEAR (range ("driftMix").snapToLegalValue (33.33f), 33.3f, 1.0e-4f);

    // Typed text goes through the framework's default parsing.
    EXPECT_FLOAT_EQ (state->getParameter ("driftAmount")->getValueForText ("50.0%"), 0.5f);
}

TEST (ParameterLabels, SharedListsAreOneInstanceEach)
{
    // Equal addresses show that each call returns a reference to the same list rather than
    // building a new one.
    EXPECT_EQ (&motionSourceLabels(), &motionSourceLabels());
    EXPECT_EQ (&TempoSync::divisionLabels(), &TempoSync::divisionLabels());
    EXPECT_EQ (motionSourceLabels(), kSources);
    EXPECT_EQ (TempoSync::divisionLabels(), kDivisions);
}

struct TextCase
{
    FloatText format;
    float value;
    const char* expected;
};

TEST (ParameterValueText, FormattersGiveTheirTexts)
{
    const juce::String degree = juce::CharPointer_UTF8 ("\xc2\xb0");
    // Many values sit on rounding edges. The number of decimals follows the value before rounding,
    // so 9.999 gives "10.00" and 99.96 gives "100.0". Halves round away from zero, 12.5 to 13 and
    // -12.5 to -13, and an amount that rounds to nothing loses its sign. Vowel positions outside 0
    // to 4 are held at the ends, and NaN reads as the first vowel.
    const TextCase cases[] {
        { formatMotionRateHz, 2.0f, "2.00 Hz" },
        { formatMotionRateHz, 0.02f, "0.02 Hz" },
        { formatMotionRateHz, 12.5f, "12.5 Hz" },
        { formatMotionRateHz, 128.0f, "128 Hz" },
        { formatMotionRateHz, 9.999f, "10.00 Hz" },
        { formatMotionRateHz, 99.96f, "100.0 Hz" },
        { formatMotionRateHz, 100.5f, "101 Hz" },
        { formatMotionAmount, 0.0f, "0%" },
        { formatMotionAmount, 0.004f, "0%" },
        { formatMotionAmount, -0.004f, "0%" },
        { formatMotionAmount, 0.5f, "+50%" },
        { formatMotionAmount, -0.25f, "-25%" },
        { formatMotionAmount, 1.0f, "+100%" },
        { formatMotionAmount, 0.125f, "+13%" },
        { formatMotionAmount, -0.125f, "-13%" },
        { formatM2MotionAmount, 0.125f, "+13%" },
        { formatM2MotionAmount, -0.004f, "0%" },
        { formatM2MotionAmount, -1.0f, "-100%" },
        { formatVowelPosition, 0.0f, "A" },
        { formatVowelPosition, 0.004f, "A" },
        { formatVowelPosition, 1.5f, "E -> I 50%" },
        { formatVowelPosition, 2.997f, "O" },
        { formatVowelPosition, 3.25f, "O -> U 25%" },
        { formatVowelPosition, 0.125f, "A -> E 13%" },
        { formatVowelPosition, 4.0f, "U" },
        { formatVowelPosition, -1.0f, "A" },
        { formatVowelPosition, 5.0f, "U" },
        { formatVowelPosition, std::nanf (""), "A" },
        { formatSkewOctaves, 0.003f, "0.00 oct" },
        { formatSkewOctaves, -0.003f, "0.00 oct" },
        { formatSkewOctaves, 0.25f, "+0.25 oct" },
        { formatSkewOctaves, -1.5f, "-1.50 oct" },
        { formatSkewOctaves, 2.0f, "+2.00 oct" },
        { formatTrimDb, 0.0f, "0.0 dB" },
        { formatTrimDb, 3.5f, "+3.5 dB" },
        { formatTrimDb, -6.0f, "-6.0 dB" },
        { formatPercentOneDecimal, 100.0f, "100.0%" },
        { formatPercentOneDecimal, 20.0f, "20.0%" },
        { formatStageMixPercent, 100.0f, "100%" },
        { formatStageMixPercent, 99.5f, "100%" },
        { formatStageMixPercent, 12.5f, "13%" },
        { formatStageMixPercent, 49.4f, "49%" },
        { formatDriftRateHz, 0.55f, "0.55 Hz" },
        { formatDriftRateHz, 3.0f, "3.00 Hz" },
    };

    // The second argument is a length of 2, yet the full text is expected, so the formatters must
    // not shorten their result to it.
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value, 2), juce::String (juce::CharPointer_UTF8 (c.expected))) << "value " << c.value;

    EXPECT_EQ (formatPhaseDegrees (0.0f, 1), "0" + degree);
    EXPECT_EQ (formatPhaseDegrees (359.0f, 1), "359" + degree);
    // Index 3 is the byte right after "359". A degree sign encoded twice would start with a
    // different byte there.
    EXPECT_EQ (formatPhaseDegrees (359.0f, 1).toRawUTF8()[3], '\xc2'); // two bytes in UTF-8
    EXPECT_EQ (formatScopeLabel (false, 1), "Stage");
    EXPECT_EQ (formatScopeLabel (true, 1), "Global");
}

// An editor's control holds its value as a double, and its text is the host's
// text of that value worked in double precision: the same as the host's for the
// values a parameter holds, except within a float's rounding of a text's edge.
TEST (ParameterValueText, TheEditorsTextOfAParameterValueIsTheHosts)
{
    using OrvaneParameters::Text;
    const std::pair<Text, FloatText> kinds[] {
        { Text::motionRate, formatMotionRateHz },
        { Text::motionAmount, formatMotionAmount },
        { Text::m2MotionAmount, formatM2MotionAmount },
        { Text::percentOneDecimal, formatPercentOneDecimal },
        { Text::trimDb, formatTrimDb },
        { Text::vowel, formatVowelPosition },
        { Text::skewOctaves, formatSkewOctaves },
        { Text::driftRate, formatDriftRateHz },
        { Text::stageMix, formatStageMixPercent },
        { Text::phaseDegrees, formatPhaseDegrees },
    };
    // Every kind gets every value, including ones outside its parameter's range, negative zero and
    // NaN, so the two versions must agree on odd input too.
    const float values[] { 0.0f,  0.003f, 0.00499f, -0.006f, 0.125f, -0.125f, 0.55f, 1.5f, 2.997f, 9.999f,
                           12.5f, 99.96f, 100.5f,   358.5f,  -24.0f, 3.5f,    -0.0f, 4.0f, 5.0f,   std::nanf ("") };
    for (const auto& [kind, hostText] : kinds)
    {
        const auto editorText = editorValueText (kind);
        // Asserted because the pointer is called just below; some kinds do return null.
        ASSERT_NE (editorText, nullptr);
        for (const float v : values)
            EXPECT_EQ (editorText ((double) v), hostText (v, 0)) << "kind " << (int) kind << " value " << v;
    }

    // 0.005f lies a little under 0.005: the host, comparing in float, takes it for the
    // edge, and the editor's control, comparing in double, for a value below it.
    EXPECT_EQ (formatSkewOctaves (0.005f, 0), "+0.00 oct");
    // Widened to double, 0.005f is about 0.00499999988. That is below the double 0.005, so the
    // editor drops the sign the host still shows.
    EXPECT_EQ (editorValueText (Text::skewOctaves) ((double) 0.005f), "0.00 oct");

    // A plain number's or a scope's text is the framework's; a slot takes its row's.
    EXPECT_EQ (editorValueText (Text::plain), nullptr);
    EXPECT_EQ (editorValueText (Text::scope), nullptr);
    // Passing a slot looks up the text kind in that parameter's row. Sidechain depth gives null,
    // in line with its row in expectedTable(), which has no formatter.
    EXPECT_EQ (editorValueText (OrvaneParameterSlots::gDriftRateHz), editorValueText (Text::driftRate));
    EXPECT_EQ (editorValueText (OrvaneParameterSlots::sStereoSkewOctaves), editorValueText (Text::skewOctaves));
    EXPECT_EQ (editorValueText (OrvaneParameterSlots::sSidechainDepthPercent), nullptr);
}

TEST (BipolarQuadraticRange, ConvertsBothWays)
{
    struct Case
    {
        float end, proportion, value;
    };
    // The distance from the middle is doubled, squared and scaled by end, keeping its sign: for
    // end 2, 0.75 gives 0.5 squared times 2, or 0.5. A proportion of 1.5 is held at 1 and gives
    // the end value.
    const Case fromNormalised[] {
        { 1.0f, 0.5f, 0.0f }, { 1.0f, 0.75f, 0.25f }, { 1.0f, 0.25f, -0.25f }, { 1.0f, 0.0f, -1.0f },
        { 1.0f, 1.0f, 1.0f }, { 2.0f, 0.75f, 0.5f },  { 2.0f, 0.0f, -2.0f },   { 2.0f, 1.5f, 2.0f },
    };
    for (const auto& c : fromNormalised)
        EXPECT_FLOAT_EQ (makeBipolarQuadraticRange (-c.end, c.end).convertFrom0to1 (c.proportion), c.value)
            << "end " << c.end << " p " << c.proportion;

    // The way back takes a square root: 0.5 of 2 is a quarter, its root is 0.5, and half of that
    // above the middle is 0.75. Values beyond the ends, such as 3 for end 1, are held at 0 or 1.
    const Case toNormalised[] {
        { 1.0f, 0.5f, 0.0f },  { 1.0f, 1.0f, 1.0f },  { 1.0f, 0.0f, -1.0f },  { 1.0f, 1.0f, 3.0f },
        { 1.0f, 0.0f, -3.0f }, { 2.0f, 0.75f, 0.5f }, { 2.0f, 0.25f, -0.5f },
    };
    for (const auto& c : toNormalised)
        EXPECT_FLOAT_EQ (makeBipolarQuadraticRange (-c.end, c.end).convertTo0to1 (c.value), c.proportion)
            << "end " << c.end << " value " << c.value;
}
} // namespace
