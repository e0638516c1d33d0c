/*
 * Checks the computed frequency response of a single filter stage against known results. Each test
 * builds StageResponseSnapshot values with the ResponseSnapshots helpers, evaluates them with
 * computeStageComplexResponse, and compares the complex gain in one of two ways. Where a formula
 * gives the answer, the magnitude is compared within a tolerance. Where two routes must do the
 * same arithmetic, such as clamped settings, the comb core or a PreparedStage, the results are
 * compared bit for bit. The tests share constants and small helpers but no mutable state, so they
 * can run in any order.
 */
#include "engine/filters/CombCore.h"
#include "engine/filters/FormantCore.h"
#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/ResponseSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace FilterResponseModel;

namespace
{
// A float, because most snapshot settings are floats; the sample rate and the evaluated frequency
// are doubles and use std::nan or kInf instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// All of these lie below 22050 Hz, half of the 44.1 kHz rate used further down, so the same list
// serves each rate the tests evaluate.
const double kFrequencies[] = { 20.0, 31.0, 99.0, 440.0, 1000.0, 3333.0, 8000.0, 15000.0, 19999.0 };

using ResponseSnapshots::combStage;
using ResponseSnapshots::formantStage;
using ResponseSnapshots::stage;

bool sameBits (Complex a, Complex b)
{
    const double x[] { a.real(), a.imag() }, y[] { b.real(), b.imag() };
    return std::memcmp (x, y, sizeof (x)) == 0;
}

// A linear gain, not decibels; a caller that needs dB takes 20 log10 of it.
double magnitude (const StageResponseSnapshot& s, double f) { return std::abs (computeStageComplexResponse (s, f)); }
} // namespace

TEST (FilterResponseModel, UnusableInputsGiveExactUnity)
{
    // The settings are chosen so that a leak would show. This band-pass has gain 20 at 1000 Hz, so
    // evaluating it at half mix would give 0.5 + 0.5 x 20 = 10.5 instead of 1.
    auto disabled = stage (1, 1000.0f, 20.0f);
    disabled.enabled = false;
    disabled.mixPercent = 50.0f;
    auto zeroRate = stage (0);
    zeroRate.sampleRate = 0.0;
    auto nanRate = stage (0);
    nanRate.sampleRate = std::nan ("");

    // Each row spoils one input and leaves the others usable, so a failure points to the check for
    // that input.
    struct Case
    {
        const char* name;
        StageResponseSnapshot snapshot;
        double frequency;
    };
    const Case cases[] = {
        { "disabled, any mix", disabled, 1000.0 }, { "f = 0", stage (1), 0.0 },
        { "negative f", stage (1), -100.0 },       { "f NaN", stage (1), std::nan ("") },
        { "f infinite", stage (1), kInf },         { "rate 0", zeroRate, 1000.0 },
        { "rate NaN", nanRate, 1000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto h = computeStageComplexResponse (c.snapshot, c.frequency);
        EXPECT_EQ (h.real(), 1.0);
        EXPECT_EQ (h.imag(), 0.0);
    }

    // A type outside the list passes the input, through the mix.
    for (int type : { 10, -1 })
    {
        auto s = stage (type);
        s.mixPercent = 37.0f;
        for (double f : kFrequencies)
        {
            const auto h = computeStageComplexResponse (s, f);
            // The real part is a sum of a dry and a wet share, 0.63 + 0.37 here, which may miss 1
            // by a rounding step. The imaginary part has nothing to round and must be exactly
            // zero.
            EXPECT_NEAR (h.real(), 1.0, 1e-15) << type;
            EXPECT_EQ (h.imag(), 0.0) << type;
        }
    }
}

TEST (FilterResponseModel, SettingsOutsideTheirRangesActAsTheirLimits)
{
    using Edit = std::function<void (StageResponseSnapshot&)>;
    struct Case
    {
        const char* name;
        int type;
        // Both edits are applied to the same base snapshot: `given` sets the odd value, `actsAs`
        // the value it must be treated as.
        Edit given, actsAs;
    };
    // NaN has no common fallback: it becomes 800 Hz for the frequency, the lower limit for Q, 0
    // for gain and damping, and 100 for the mix. A vowel may be fractional, so 4.7 becomes 4
    // because that is the top of the range. The 21600 Hz limit is 0.45 x 48000.
    const Case cases[] = {
        { "frequency NaN is 800 Hz", 0, [] (auto& s) { s.frequencyHz = kNaN; }, [] (auto& s) { s.frequencyHz = 800; } },
        { "frequency 5 Hz is 20 Hz", 2, [] (auto& s) { s.frequencyHz = 5; }, [] (auto& s) { s.frequencyHz = 20; } },
        { "30 kHz at 48 kHz is 0.45 of the rate", 0, [] (auto& s) { s.frequencyHz = 30000; },
          [] (auto& s) { s.frequencyHz = 21600; } },
        { "Q 0.1 is 0.3", 1, [] (auto& s) { s.resonance = 0.1f; }, [] (auto& s) { s.resonance = 0.3f; } },
        { "Q NaN is 0.3", 3, [] (auto& s) { s.resonance = kNaN; }, [] (auto& s) { s.resonance = 0.3f; } },
        { "Q 50000 is 20000", 1, [] (auto& s) { s.resonance = 50000; }, [] (auto& s) { s.resonance = 20000; } },
        { "gain 30 dB is 24 dB", 6, [] (auto& s) { s.gainDb = 30; }, [] (auto& s) { s.gainDb = 24; } },
        { "gain -30 dB is -24 dB", 4, [] (auto& s) { s.gainDb = -30; }, [] (auto& s) { s.gainDb = -24; } },
        { "gain NaN is 0 dB", 5, [] (auto& s) { s.gainDb = kNaN; }, [] (auto& s) { s.gainDb = 0; } },
        { "comb feedback 1 is 0.95", 7, [] (auto& s) { s.combFeedback = 1.0f; },
          [] (auto& s) { s.combFeedback = 0.95f; } },
        { "comb damping NaN is 0", 7, [] (auto& s) { s.combDamping = kNaN; }, [] (auto& s) { s.combDamping = 0; } },
        { "comb damping -1 is 0", 7, [] (auto& s) { s.combDamping = -1; }, [] (auto& s) { s.combDamping = 0; } },
        { "comb damping 3 is 1", 7, [] (auto& s) { s.combDamping = 3; }, [] (auto& s) { s.combDamping = 1; } },
        { "vowel 4.7 is 4", 8, [] (auto& s) { s.formantVowel = 4.7f; }, [] (auto& s) { s.formantVowel = 4; } },
        { "vowel -1 is 0", 8, [] (auto& s) { s.formantVowel = -1; }, [] (auto& s) { s.formantVowel = 0; } },
        { "amount 2 is 1", 8, [] (auto& s) { s.formantAmount = 2; }, [] (auto& s) { s.formantAmount = 1; } },
        { "mix 150 is 100", 1, [] (auto& s) { s.mixPercent = 150; }, [] (auto& s) { s.mixPercent = 100; } },
        { "mix NaN is full, as in the engine", 1, [] (auto& s) { s.mixPercent = kNaN; },
          [] (auto& s) { s.mixPercent = 100; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto given = stage (c.type, 1000.0f, 2.0f, 6.0f);
        // The type-specific settings must be away from zero for the edits to matter. With a
        // formant amount of 0, for example, the stage is flat at every vowel and the vowel rows
        // would pass without testing anything.
        given.combFeedback = 0.5f;
        given.combDamping = 0.3f;
        given.formantAmount = 0.8f;
        // Copied before either edit runs, so the two snapshots differ in nothing but the edited
        // setting.
        auto reference = given;
        c.given (given);
        c.actsAs (reference);
        for (double f : kFrequencies)
            EXPECT_TRUE (sameBits (computeStageComplexResponse (given, f), computeStageComplexResponse (reference, f)))
                << "at " << f;
    }
}

// The expected delay is the sample rate divided by the limited frequency. The frequency is held to
// 20 Hz or more, then to 0.45 of the rate, and for the comb also to a quarter of the rate, which
// makes four samples the shortest delay.
TEST (FilterResponseModel, CombDelayFollowsTheQuarterRateCeilingAndTheLowestFrequency)
{
    struct Case
    {
        float hz;
        double rate;
        float delay;
    };
    // Traced for the last row: 90000 Hz is first limited to 0.45 x 96000 = 43200 Hz, then to 96000
    // / 4 = 24000 Hz, and 96000 / 24000 gives 4 samples. For NaN, 48000 / 800 gives 60. The
    // fractional delay is divided in double and then rounded to float, since a different rounding
    // would break the bit comparison.
    const Case cases[] = {
        { 20000.0f, 44100.0, 4.0f },                    // clamped to 11025 Hz: four samples
        { 20.0f, 44100.0, 2205.0f },                    // the lowest comb frequency
        { 5.0f, 48000.0, 2400.0f },                     // below 20 Hz acts as 20 Hz
        { 437.0f, 48000.0, (float) (48000.0 / 437.0) }, // a fractional delay
        { kNaN, 48000.0, 60.0f },                       // NaN is 800 Hz
        { 90000.0f, 96000.0, 4.0f },                    // above 0.45 of the rate, then the quarter
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate);
        // The stage scales damping by 0.999 before it reaches the core, so the direct core call
        // below has to pass 0.2f * 0.999f to match.
        const auto s = combStage (c.hz, 0.7f, 0.2f, c.rate);
        for (double f : kFrequencies)
            EXPECT_TRUE (sameBits (computeStageComplexResponse (s, f),
                                   CombCore::computeComplexResponse (f, c.rate, c.delay, 0.7f, 0.2f * 0.999f)));
    }

    // Towards 0 Hz the comb tends to 1 / (1 - feedback) for either sign.
    for (float feedback : { 0.5f, -0.5f, 0.9f })
        EXPECT_NEAR (magnitude (combStage (100.0f, feedback, 0.3f), 1e-3), 1.0 / (1.0 - feedback), 1e-5);

    // Damping 1 acts as 0.999 at the core too; unusable settings give unity there.
    EXPECT_TRUE (sameBits (CombCore::computeComplexResponse (300.0, 48000.0, 80.0f, 0.5f, 1.0f),
                           CombCore::computeComplexResponse (300.0, 48000.0, 80.0f, 0.5f, 0.999f)));
    // One argument is spoiled per call, in turn the delay, the feedback, the damping, the
    // frequency and the sample rate.
    for (auto h : { CombCore::computeComplexResponse (300.0, 48000.0, kNaN, 0.5f, 0.1f),
                    CombCore::computeComplexResponse (300.0, 48000.0, 80.0f, kNaN, 0.1f),
                    CombCore::computeComplexResponse (300.0, 48000.0, 80.0f, 0.5f, kNaN),
                    CombCore::computeComplexResponse (kInf, 48000.0, 80.0f, 0.5f, 0.1f),
                    CombCore::computeComplexResponse (300.0, 0.0, 80.0f, 0.5f, 0.1f) })
        EXPECT_TRUE (sameBits (h, 1.0));
}

TEST (FilterResponseModel, ShelfPeakBandAndAllPassMagnitudes)
{
    // 12 dB as an amplitude ratio, about 3.98. The shelves are measured at 20 Hz and 19 kHz, far
    // enough from the 1000 Hz corner for one end to show the full gain and the other none.
    const double twelve = std::pow (10.0, 12.0 / 20.0);
    EXPECT_NEAR (magnitude (stage (4, 1000.0f, 0.707f, 12.0f), 20.0), twelve, 0.01);
    EXPECT_NEAR (magnitude (stage (4, 1000.0f, 0.707f, 12.0f), 19000.0), 1.0, 0.01);
    EXPECT_NEAR (magnitude (stage (5, 1000.0f, 0.707f, 12.0f), 19000.0), twelve, 0.02);
    EXPECT_NEAR (magnitude (stage (5, 1000.0f, 0.707f, 12.0f), 20.0), 1.0, 0.01);
    // The peak reaches the full gain at its centre, cut or boost...
    for (float q : { 2.0f, 20.0f })
        for (float gain : { 12.0f, -12.0f, 24.0f, -24.0f })
            EXPECT_NEAR (20.0 * std::log10 (magnitude (stage (6, 1000.0f, q, gain), 1000.0)), gain, 1e-5);
    // ...while its widened Q (Q x 10^(gain / 40)) stays at 0.3 or more, as in the engine: a
    // -12 dB cut at Q 0.5 runs its band-pass at 0.3, so the centre is 1 + 0.3 (A - 1/A) / 0.5,
    // about -19.7 dB.
    const double a = std::pow (10.0, -12.0 / 40.0);
    // The widened Q would be 0.5 x 0.501 = 0.25, so the floor of 0.3 applies and the centre is 1 -
    // 0.896 = 0.104. The loop above stays clear of the floor: its lowest case, Q 2 at -24 dB,
    // gives 2 x 0.251 = 0.50.
    EXPECT_NEAR (magnitude (stage (6, 1000.0f, 0.5f, -12.0f), 1000.0), 1.0 + 0.3 * (a - 1.0 / a) / 0.5, 1e-6);
    // The band-pass is not normalised: its peak is Q. The low-pass at its cutoff is Q too.
    EXPECT_NEAR (magnitude (stage (1, 1000.0f, 8.0f), 1000.0), 8.0, 1e-9);
    EXPECT_NEAR (magnitude (stage (0, 1000.0f, 8.0f), 1000.0), 8.0, 1e-9);
    EXPECT_NEAR (magnitude (stage (3, 1000.0f, 8.0f), 1000.0), 0.0, 1e-9);
    // An all-pass changes phase alone, so its magnitude must be 1 at every frequency, here at the
    // lowest Q the model accepts.
    for (double f : kFrequencies)
        EXPECT_NEAR (magnitude (stage (9, 1000.0f, 0.3f), f), 1.0, 1e-12);
}

TEST (FilterResponseModel, StageMixBlendsTheTypeWithTheInput)
{
    for (int type = 0; type <= 9; ++type)
    {
        auto s = stage (type, 1000.0f, 4.0f, 12.0f);
        // Feedback and formant amount are raised so that the comb and the formant have a strong
        // response of their own, which a mix of 0 must then remove completely.
        s.combFeedback = 0.9f;
        s.formantAmount = 1.0f;
        s.mixPercent = 0.0f;
        for (double f : kFrequencies)
        {
            const auto h = computeStageComplexResponse (s, f);
            EXPECT_EQ (h.real(), 1.0) << "type " << type << " at " << f;
            EXPECT_EQ (h.imag(), 0.0) << "type " << type << " at " << f;
        }
    }
    // Half a notch is half the input at the notch: about -6 dB, not a full notch.
    auto notch = stage (3, 1000.0f, 4.0f);
    // At its centre the notch lets nothing through, so the sum is 0.5 x 1 + 0.5 x 0 = 0.5.
    notch.mixPercent = 50.0f;
    EXPECT_NEAR (magnitude (notch, 1000.0), 0.5, 1e-9);
}

TEST (FilterResponseModel, FormantAmountZeroIsFlatAtEveryVowel)
{
    for (float vowel : { 0.0f, 1.0f, 2.5f, 4.0f })
        for (double f : kFrequencies)
            EXPECT_NEAR (magnitude (formantStage (vowel, 0.0f), f), 1.0, 1e-12) << vowel << " at " << f;

    // Full amount is the sum of the formant peaks: far from every formant almost nothing.
    EXPECT_LT (magnitude (formantStage (0.0f, 1.0f, 1000.0f, 16.0f), 20.0), 0.05);
    // The core's own checks.
    EXPECT_TRUE (sameBits (
        FormantCore::computeComplexResponse (std::nan (""), 48000.0, 700, 1100, 2400, 8, 10, 14, 1, 0.5f, 0.1f, 1),
        1.0));
    EXPECT_TRUE (sameBits (
        FormantCore::computeComplexResponse (1000.0, 0.0, 700, 1100, 2400, 8, 10, 14, 1, 0.5f, 0.1f, 1), 1.0));
}

TEST (FilterResponseModel, SnapshotsDifferInAnyFieldAndNaNNeverEqualsItself)
{
    const StageResponseSnapshot a;
    EXPECT_FALSE (a != StageResponseSnapshot {});

    using Edit = std::function<void (StageResponseSnapshot&)>;
    // Each edit must differ from the default of its field, or the snapshots stay equal and the
    // check fails. Nothing in this test counts the fields, so a new snapshot field needs its own
    // edit here.
    const Edit edits[] = {
        [] (auto& s) { s.filterType = 3; },       [] (auto& s) { s.enabled = true; },
        [] (auto& s) { s.frequencyHz = 801; },    [] (auto& s) { s.resonance = 4.5f; },
        [] (auto& s) { s.gainDb = 0.1f; },        [] (auto& s) { s.combFeedback = 0.1f; },
        [] (auto& s) { s.combDamping = 0.1f; },   [] (auto& s) { s.formantVowel = 0.1f; },
        [] (auto& s) { s.formantAmount = 0.1f; }, [] (auto& s) { s.sampleRate = 48000; },
        [] (auto& s) { s.mixPercent = 99; },
    };
    for (size_t i = 0; i < std::size (edits); ++i)
    {
        auto b = a;
        edits[i](b);
        EXPECT_TRUE (a != b) << "field " << i;
        EXPECT_TRUE (b != a) << "field " << i;
    }

    auto withNaN = a;
    // NaN compares unequal to itself, so a snapshot that holds one differs even from its own copy.
    // Code that recomputes on a difference would then do so every time.
    withNaN.gainDb = kNaN;
    const auto copy = withNaN;
    EXPECT_TRUE (withNaN != copy);
}

// The prepared stage is what the curves are built from: it must give the direct
// evaluation's numbers, bit for bit, for every type and setting.
TEST (FilterResponseModel, PreparedStageGivesTheDirectEvaluationBitForBit)
{
    std::vector<StageResponseSnapshot> snapshots;
    // The range runs one past the known types 0 to 9 on both sides, so the pass-through of
    // unlisted types is covered too. With two rates and three frequencies this makes 12 x 2 x 3 =
    // 72 snapshots, and the disabled one is the 73rd.
    for (int type = -1; type <= 10; ++type)
        for (double rate : { 44100.0, 96000.0 })
            for (float hz : { 30.0f, 1200.0f, 18000.0f })
            {
                auto s = stage (type, hz, type == 8 ? 12.0f : 0.7f, -9.0f, rate);
                s.combFeedback = -0.8f;
                s.combDamping = 0.4f;
                s.formantVowel = 1.6f;
                s.formantAmount = 0.7f;
                // A partial mix keeps both the dry and the wet path in the comparison.
                s.mixPercent = 80.0f;
                snapshots.push_back (s);
            }
    auto disabled = stage (6);
    disabled.enabled = false;
    snapshots.push_back (disabled);

    for (const auto& s : snapshots)
    {
        // Prepared once per snapshot and then reused for each frequency, so a result must not
        // depend on the frequencies asked for before it. The point on the unit circle has to be
        // made with the snapshot's own sample rate.
        const PreparedStage prepared (s);
        for (double f : kFrequencies)
            ASSERT_TRUE (
                sameBits (prepared.responseAt (unitCirclePoint (f, s.sampleRate)), computeStageComplexResponse (s, f)))
                << "type " << s.filterType << " at " << s.frequencyHz << " Hz, rate " << s.sampleRate << ", f " << f;
    }
}
