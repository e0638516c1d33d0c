// The curve the graph draws must be what the engine does: the model's magnitude
// against the magnitude measured through one engine stage at small signal.

#include "engine/EngineTestSupport.h"
#include "ui/graph/FilterResponseModel.h"
#include "ui/graph/ResponseSnapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

using namespace FilterResponseModel;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Small enough that the stage's saturation is linear to far below the tolerance.
constexpr float kImpulseHeight = 1.0e-4f;
// 0.05 dB is a ratio of about 1.0058, so model and engine may differ by roughly 0.6 percent in
// magnitude.
constexpr double kToleranceDb = 0.05;
// Bins where the engine is at or below this level are left out: deep in a notch a tiny absolute
// error becomes a large one in dB.
constexpr double kFloorDb = -60.0;

// One row of the table, the common source for both sides of the comparison: rawFor turns it into
// engine parameters and snapshotFor into the model's input. It is an aggregate whose first three
// members are filled by position in make, comb and formant, so their order matters.
struct Setting
{
    // Also the key by which allowanceFor finds an entry in kKnownDifferences, so renaming a
    // setting detaches it from its allowance.
    const char* name;
    int type;
    float frequencyHz;
    float q = 1.0f;
    float gainDb = 0.0f;
    float feedback = 0.0f;
    float damping = 0.0f;
    float vowel = 0.0f;
    float amount = 0.0f;
    float mixPercent = 100.0f;
};

// Where the model and the engine differ by design at small signal: the setting's name,
// the size of the difference and why. An entry widens the tolerance for its own setting
// only, and only by its size. None is needed: the engine's float arithmetic (its own
// exponential and tangent in the formant resonators, the comb delay divided in single
// precision) stays below 0.002 dB everywhere in the table. What the model leaves out on
// purpose (the drive and the saturation after each filter, motion and smoothing) does
// not show at small signal with drive 1 and settings at rest.
struct KnownDifference
{
    std::string name;
    double sizeDb;
    // For the reader only; the comparison uses the name and the size.
    std::string reason;
};
const std::vector<KnownDifference> kKnownDifferences {};

// Extra tolerance in dB for one setting, 0 when the table has no entry for it. The entry's name is
// a std::string, so == compares the text and not the pointers.
double allowanceFor (const char* name)
{
    for (const auto& d : kKnownDifferences)
        if (d.name == name)
            return d.sizeDb;
    return 0.0;
}

// For the types without comb or formant values: feedback, damping, vowel and amount stay 0 and the
// mix stays at 100 percent.
Setting make (const char* name, int type, float hz, float q, float gainDb = 0.0f)
{
    Setting s { name, type, hz };
    s.q = q;
    s.gainDb = gainDb;
    return s;
}

Setting comb (const char* name, float hz, float feedback, float damping, float q = 1.0f, float mix = 100.0f)
{
    Setting s { name, OrvaneBand::comb, hz };
    s.q = q;
    s.feedback = feedback;
    s.damping = damping;
    s.mixPercent = mix;
    return s;
}

Setting formant (const char* name, float hz, float q, float vowel, float amount)
{
    Setting s { name, OrvaneBand::formant, hz };
    s.q = q;
    s.vowel = vowel;
    s.amount = amount;
    return s;
}

// Works on its own copy of the setting, so it can wrap a make call directly inside the table.
Setting mixed (Setting s, float mixPercent)
{
    s.mixPercent = mixPercent;
    return s;
}

// The rows pair low, middle and high frequencies with narrow and wide Q for each type, since a
// model can agree at 1 kHz and still drift near the ends of the range. Each row runs at three
// sample rates.
std::vector<Setting> settings()
{
    using B = OrvaneBand;
    return {
        make ("low pass 30 Hz Q 0.5", B::lowpass, 30.0f, 0.5f),
        make ("low pass 1 kHz Q 0.707", B::lowpass, 1000.0f, 0.70710678f),
        make ("low pass 16 kHz Q 20", B::lowpass, 16000.0f, 20.0f),
        make ("band pass 30 Hz Q 20", B::bandpass, 30.0f, 20.0f),
        make ("band pass 1 kHz Q 0.5", B::bandpass, 1000.0f, 0.5f),
        make ("band pass 16 kHz Q 4", B::bandpass, 16000.0f, 4.0f),
        make ("high pass 30 Hz Q 0.707", B::highpass, 30.0f, 0.70710678f),
        make ("high pass 5 kHz Q 20", B::highpass, 5000.0f, 20.0f),
        make ("high pass 16 kHz Q 0.5", B::highpass, 16000.0f, 0.5f),
        make ("notch 100 Hz Q 0.5", B::notch, 100.0f, 0.5f),
        make ("notch 1 kHz Q 20", B::notch, 1000.0f, 20.0f),
        make ("notch 16 kHz Q 2", B::notch, 16000.0f, 2.0f),
        make ("low shelf 30 Hz +24", B::lowShelf, 30.0f, 0.70710678f, 24.0f),
        make ("low shelf 1 kHz Q 2 -24", B::lowShelf, 1000.0f, 2.0f, -24.0f),
        make ("low shelf 8 kHz Q 0.5 +12", B::lowShelf, 8000.0f, 0.5f, 12.0f),
        make ("high shelf 50 Hz -12", B::highShelf, 50.0f, 1.0f, -12.0f),
        make ("high shelf 2 kHz +24", B::highShelf, 2000.0f, 0.70710678f, 24.0f),
        make ("high shelf 16 kHz Q 4 -24", B::highShelf, 16000.0f, 4.0f, -24.0f),
        make ("peak 30 Hz Q 4 +24", B::peak, 30.0f, 4.0f, 24.0f),
        make ("peak 1 kHz Q 20 -24", B::peak, 1000.0f, 20.0f, -24.0f),
        make ("peak 16 kHz Q 0.5 +12", B::peak, 16000.0f, 0.5f, 12.0f),
        comb ("comb 30 Hz +0.9", 30.0f, 0.9f, 0.0f),
        comb ("comb 200 Hz -0.9 damped", 200.0f, -0.9f, 0.5f),
        comb ("comb 1 kHz +0.5 damped", 1000.0f, 0.5f, 0.3f),
        comb ("comb 16 kHz (quarter-rate ceiling) +0.9", 16000.0f, 0.9f, 0.9f),
        comb ("comb 437 Hz -0.9 fractional delay, mix 50", 437.0f, -0.9f, 0.0f, 1.0f, 50.0f),
        formant ("formant A at 1 kHz Q 4", 1000.0f, 4.0f, 0.0f, 1.0f),
        formant ("formant E-I at 500 Hz Q 1 half amount", 500.0f, 1.0f, 2.5f, 0.5f),
        formant ("formant U at 3 kHz Q 20", 3000.0f, 20.0f, 4.0f, 1.0f),
        formant ("formant E amount 0", 800.0f, 4.0f, 1.0f, 0.0f),
        formant ("formant O at 16 kHz (clamped formants)", 16000.0f, 8.0f, 3.0f, 1.0f),
        make ("all pass 30 Hz Q 0.5", B::allPass, 30.0f, 0.5f),
        make ("all pass 1 kHz Q 20", B::allPass, 1000.0f, 20.0f),
        make ("all pass 16 kHz Q 4", B::allPass, 16000.0f, 4.0f),
        mixed (make ("low pass 1 kHz Q 4 mix 0", B::lowpass, 1000.0f, 4.0f), 0.0f),
        mixed (make ("notch 1 kHz Q 4 mix 50", B::notch, 1000.0f, 4.0f), 50.0f),
        mixed (make ("band pass 300 Hz Q 8 mix 50", B::bandpass, 300.0f, 8.0f), 50.0f),
        mixed (make ("peak 3 kHz Q 2 -6 mix 50", B::peak, 3000.0f, 2.0f, -6.0f), 50.0f),
    };
}

// The engine's side of a setting. Slots not written here keep the test defaults. A field added to
// Setting has to be passed on both here and in snapshotFor, otherwise the two sides describe
// different filters.
StageRawValues rawFor (const Setting& s)
{
    using Slot = OrvaneParameterSlots;
    auto raw = EngineTest::defaultStageRaw();
    raw[Slot::sEnabled] = 1.0f;
    raw[Slot::sOctaveOffset] = 0.0f; // the stage sits on the focus
    raw[Slot::sFilterMode] = (float) s.type;
    raw[Slot::sResonance] = s.q;
    raw[Slot::sDrive] = 1.0f;
    raw[Slot::sGainDb] = s.gainDb;
    raw[Slot::sCombFeedback] = s.feedback;
    raw[Slot::sCombDamping] = s.damping;
    raw[Slot::sFormantVowel] = s.vowel;
    raw[Slot::sFormantAmount] = s.amount;
    raw[Slot::sMixPercent] = s.mixPercent;
    return raw;
}

// The model's side of the same setting. The helper covers type, frequency, Q, gain and rate; the
// other values are copied one by one.
StageResponseSnapshot snapshotFor (const Setting& s, double rate)
{
    auto snapshot = ResponseSnapshots::stage (s.type, s.frequencyHz, s.q, s.gainDb, rate);
    snapshot.combFeedback = s.feedback;
    snapshot.combDamping = s.damping;
    snapshot.formantVowel = s.vowel;
    snapshot.formantAmount = s.amount;
    snapshot.mixPercent = s.mixPercent;
    return snapshot;
}

// The stage's impulse response, long enough that its tail is 200 dB below the impulse.
std::vector<double> impulseResponse (const Setting& s, double rate)
{
    OrvaneBand band;
    BlockSnapshot block;
    // With an octave offset of 0 in rawFor, the focus frequency is the stage's own frequency.
    block.focusHz = s.frequencyHz;
    EngineTest::settleBand (band, rawFor (s), rate, block);

    constexpr int kBlock = 4096;
    std::vector<double> response;
    std::vector<float> samples (kBlock);
    // The band keeps its state from one pass to the next, so the blocks join into one continuous
    // response. Only the first block carries the impulse; the later ones feed silence to let the
    // filter ring out.
    for (bool first = true;; first = false)
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        if (first)
            samples[0] = kImpulseHeight;
        float* channels[] = { samples.data() };
        // Processes in place: samples holds the input before the call and the output after it.
        band.process (channels, 1, kBlock, {});

        float tail = 0.0f;
        for (auto y : samples)
        {
            // Dividing by the impulse height scales the response to that of a unit impulse, so its
            // spectrum is the stage's gain without further scaling.
            response.push_back ((double) y / kImpulseHeight);
            tail = std::max (tail, std::abs (y));
        }
        // Stops once a whole block peaks below 1e-14, or at 2^21 samples, which is 512 blocks,
        // however loud the tail still is. The block length matters: one period of the lowest
        // setting, 30 Hz at 96 kHz, is 3200 samples, so a gap between a comb's repeats does not
        // fill a 4096 block and pass for the end.
        if (tail < 1.0e-10f * kImpulseHeight || response.size() >= ((size_t) 1 << 21))
            break;
    }
    return response;
}

// In-place radix-2 transform in double precision (the size a power of two).
void fft (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    // Reorders the input by reversed index bits. j counts in step with i but carries from the top
    // bit down: for n = 8 and i = 1, 2, 3 it is 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swaps each pair once; without the test the later visit, such as i = 4 with j = 1, would
        // undo the swap.
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Joins neighbouring transforms of half the length until one of length n is left. The result
    // is not scaled, so a unit impulse gives magnitude 1, or 0 dB, in each bin.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * kPi / (double) length;
        for (size_t start = 0; start < n; start += length)
            for (size_t k = 0; k < length / 2; ++k)
            {
                // Computed afresh for each step, so rounding does not build up as it would in a
                // running product.
                const auto w = std::polar (1.0, angle * (double) k);
                const auto even = x[start + k];
                const auto odd = x[start + k + length / 2] * w;
                x[start + k] = even + odd;
                x[start + k + length / 2] = even - odd;
            }
    }
}

struct Comparison
{
    double worstDb = 0.0;
    double worstAtHz = 0.0;
    // Shows that the comparison really took place; with no bins worstDb would stay 0 and look like
    // a perfect match.
    int binsCompared = 0;
};

// Measures the engine, evaluates the model at the same frequencies and returns the largest gap in
// dB. Only magnitudes are compared, not phase.
Comparison compare (const Setting& s, double rate)
{
    // Flushes denormals to zero while the long decaying tails are processed, where they would slow
    // the filters down.
    juce::ScopedNoDenormals noDenormals;
    const auto response = impulseResponse (s, rate);
    // fft needs a power of two: three blocks, 12288 samples, give n = 16384. The vector starts out
    // as zeros, so the part after the response is padding, which adds bins without changing the
    // curve.
    size_t n = 1;
    while (n < response.size())
        n <<= 1;
    std::vector<std::complex<double>> spectrum (n);
    std::copy (response.begin(), response.end(), spectrum.begin());
    fft (spectrum);

    const PreparedStage model (snapshotFor (s, rate));
    Comparison c;
    // Leaves out DC and the half-rate bin; the upper half of the spectrum mirrors the lower one
    // because the input is real.
    for (size_t k = 1; k < n / 2; ++k)
    {
        // For n = 4096 at 48 kHz the bins lie 11.7 Hz apart, so k = 2 at 23.4 Hz is the first one
        // compared.
        const double f = (double) k * rate / (double) n;
        if (f < 20.0)
            continue;
        if (f > 20000.0)
            break;
        const double engineDb = 20.0 * std::log10 (std::abs (spectrum[k]));
        // Written as a negated "greater than" so that a NaN from the engine is skipped too; it
        // then shows up as too few compared bins.
        if (! (engineDb > kFloorDb))
            continue;
        const double modelDb = 20.0 * std::log10 (std::abs (model.responseAt (unitCirclePoint (f, rate))));
        const double difference = std::abs (modelDb - engineDb);
        ++c.binsCompared;
        if (difference > c.worstDb)
        {
            c.worstDb = difference;
            c.worstAtHz = f;
        }
    }
    return c;
}
} // namespace

TEST (ResponseTruth, ModelMatchesTheEngineAtSmallSignalForEveryTypeAndRate)
{
    for (const auto& s : settings())
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << s.name << " at " << rate << " Hz");
            const auto c = compare (s, rate);
            // Guards against an empty pass, for example when nearly the whole response lies under
            // the floor or is not a number.
            EXPECT_GT (c.binsCompared, 100);
            EXPECT_LE (c.worstDb, kToleranceDb + allowanceFor (s.name))
                << "worst difference at " << c.worstAtHz << " Hz";
        }
}
