/*
 * Tests one OrvaneBand by itself: its frequency response, exact output where the filter changes
 * nothing, frequency mapping, fades, fallbacks for bad values and preparation. The helpers build
 * raw stage values, push a signal through process and compute the response a type should have. A
 * settings change takes two steps in a fixed order: runFirstPass reads the raw values and starts
 * glides and fades without using up a sample, then process moves them on. Its last argument tells
 * whether the stage was already running; false makes it start afresh. The tests read the band's
 * filters, smoothers and fades directly, so they depend on its internal layout.
 */
#include "engine/EngineTestSupport.h"
#include "engine/filters/SvfTestMath.h"
#include "engine/common/EngineApproximations.h"

#include <gtest/gtest.h>

#include <complex>

using namespace EngineTest;

using S = OrvaneParameterSlots;

namespace
{
// The expected numbers below are tied to this rate: a switch fade of 240 samples is 5 ms here, and
// the highest filter frequency of 21600 Hz is 0.45 of it.
constexpr double kRate = 48000.0;

// Slots not set here keep the values of defaultStageRaw. Tests that need another slot overwrite it
// in the returned copy before handing it to the band.
StageRawValues stageRaw (int type, float q, float gainDb = 0.0f)
{
    auto raw = defaultStageRaw();
    raw[S::sEnabled] = 1.0f;
    raw[S::sOctaveOffset] = 0.0f; // 1 kHz at Focus 1000, Spread 1
    raw[S::sFilterMode] = (float) type;
    raw[S::sResonance] = q;
    raw[S::sGainDb] = gainDb;
    return raw;
}

// Runs one channel through a band, both channels fed the same signal.
std::vector<float> run (OrvaneBand& band, const std::vector<float>& input)
{
    // The band works in place, so the input is copied per channel and the caller can feed the same
    // signal to several bands and compare them.
    std::vector<float> left (input), right (input);
    float* channels[] = { left.data(), right.data() };
    band.process (channels, 2, (int) input.size(), {});
    // Only the left channel is returned, so a fault confined to the right one would not show in
    // these tests.
    return left;
}

// The length must be at least 1, because the first sample is written unconditionally.
std::vector<float> impulse (int length, float height)
{
    std::vector<float> x ((size_t) length, 0.0f);
    x[0] = height;
    return x;
}

// Response of each state-variable type from its prototype taps (Q the stage's
// resonance, G its gain in dB).
std::complex<double> expectedResponse (int type, double f, double q, double gainDb)
{
    const auto p = SvfTestMath::prototype (f, 1000.0, kRate, q);
    // Dividing by 40 makes a the square root of the linear gain, so a * a is the full gain: 12 dB
    // gives a = 1.995 and a * a = 3.98.
    const double a = std::pow (10.0, gainDb / 40.0);
    switch (type)
    {
        case OrvaneBand::lowpass: return p.low;
        case OrvaneBand::bandpass: return p.band;
        case OrvaneBand::highpass: return p.high;
        // The two taps cancel at the centre, where the level in dB has no finite value. The notch
        // cases therefore measure at 500 and 3000 Hz, not at 1000.
        case OrvaneBand::notch: return p.low + p.high;
        // Far below the corner the low tap is 1 and the sum becomes a * a, the full gain; far
        // above it the tap vanishes and 1 is left. The high shelf mirrors this with the high tap.
        case OrvaneBand::lowShelf: return 1.0 + (a * a - 1.0) * p.low;
        case OrvaneBand::highShelf: return 1.0 + (a * a - 1.0) * p.high;
        case OrvaneBand::peak:
        {
            // The band tap peaks at the prototype's own Q, here a * q. At the centre the sum is
            // then 1 + (a - 1 / a) * a = a * a, exactly the requested gain, for boost and cut
            // alike: -12 dB gives a = 0.501 and a * a = 0.251.
            const auto tuned = SvfTestMath::prototype (f, 1000.0, kRate, a * q);
            return 1.0 + (a - 1.0 / a) * tuned.band / q;
        }
        // At the centre low and high cancel and band / q is 1, which leaves -1: unit magnitude
        // with the phase turned over.
        case OrvaneBand::allPass: return p.low - p.band / q + p.high;
        // Comb and formant have no prototype form here, so the case table must not hold them.
        default: return 0.0;
    }
}
} // namespace

TEST (OrvaneBandFilter, SmallSignalMagnitudeOfEveryStateVariableType)
{
    // The impulse responses die away far below the smallest normal float. At Q 10 the time
    // constant is 10 / (pi * 1000) = 3.2 ms, while the 32768 samples last 683 ms, so the tail
    // would otherwise be computed in slow subnormals.
    juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        int type;
        float q;
        float gainDb;
        double f;
        double expectedDb;
    };
    // expectedDb is NAN where only the prototype formula gives the value.
    const double formula = std::nan ("");
    // The fixed numbers stand apart from the formula, so an error shared by the filter and the
    // prototype still shows. They include the bending of the frequency axis by the digital filter:
    // at 2000 Hz an analogue low pass would give 10 log10 (1 + 2^4) = 12.30 dB of loss, but at 48
    // kHz the frequency ratio becomes 2.0086 and the loss 12.37.
    const Case cases[] = {
        { OrvaneBand::lowpass, 0.70710678f, 0.0f, 1000.0, -3.01 },
        { OrvaneBand::lowpass, 0.70710678f, 0.0f, 2000.0, -12.37 },
        { OrvaneBand::lowpass, 0.70710678f, 0.0f, 250.0, formula },
        { OrvaneBand::bandpass, 10.0f, 0.0f, 1000.0, 20.0 },
        { OrvaneBand::bandpass, 10.0f, 0.0f, 1200.0, formula },
        { OrvaneBand::highpass, 0.70710678f, 0.0f, 1000.0, -3.01 },
        { OrvaneBand::highpass, 0.70710678f, 0.0f, 500.0, formula },
        { OrvaneBand::notch, 0.70710678f, 0.0f, 500.0, formula },
        { OrvaneBand::notch, 2.0f, 0.0f, 3000.0, formula },
        { OrvaneBand::lowShelf, 0.70710678f, 12.0f, 30.0, 12.0 },
        { OrvaneBand::lowShelf, 0.70710678f, 12.0f, 1000.0, formula },
        { OrvaneBand::lowShelf, 0.70710678f, -12.0f, 8000.0, formula },
        { OrvaneBand::highShelf, 0.70710678f, 12.0f, 12000.0, formula },
        { OrvaneBand::highShelf, 0.70710678f, 12.0f, 1000.0, formula },
        { OrvaneBand::peak, 1.0f, 12.0f, 1000.0, 12.0 },
        { OrvaneBand::peak, 1.0f, -12.0f, 1000.0, -12.0 },
        { OrvaneBand::peak, 1.0f, 12.0f, 3000.0, formula },
        { OrvaneBand::allPass, 0.70710678f, 0.0f, 1000.0, 0.0 },
        { OrvaneBand::allPass, 4.0f, 0.0f, 333.0, 0.0 },
    };

    constexpr float height = 1.0e-4f; // tanh is linear to 1e-8 here
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " Q " << c.q << " gain " << c.gainDb << " at " << c.f);
        OrvaneBand band;
        // An impulse response describes the filter only while its coefficients stand still, so no
        // glide may be running when the impulse arrives. A new band per case also keeps one case's
        // ringing out of the next.
        settleBand (band, stageRaw (c.type, c.q, c.gainDb), kRate);
        const auto response = run (band, impulse (32768, height));

        // The impulse height is passed along so that the level is measured relative to it;
        // otherwise every result would sit 80 dB too low.
        const double measured = SvfTestMath::measuredDb (response, c.f, kRate, height);
        EXPECT_NEAR (measured, SvfTestMath::db (expectedResponse (c.type, c.f, c.q, c.gainDb)), 0.02);
        if (! std::isnan (c.expectedDb))
        {
            EXPECT_NEAR (measured, c.expectedDb, 0.02);
        }
    }
}

// At 0 dB the gain factor in front of the filter tap is exactly zero for these three types, so
// whatever the filter state holds, the output must be the saturated input to the last bit. The
// drive of 2 shows that it is applied before the saturation.
TEST (OrvaneBandFilter, ZeroGainShelfAndPeakPassTheSaturatedInputExactly)
{
    const auto input = noise (1, 256, 0.9f);
    for (int type : { (int) OrvaneBand::lowShelf, (int) OrvaneBand::highShelf, (int) OrvaneBand::peak })
    {
        OrvaneBand band;
        auto raw = stageRaw (type, 3.0f);
        raw[S::sDrive] = 2.0f;
        settleBand (band, raw, kRate);
        const auto output = run (band, std::vector<float> (input.getReadPointer (0), input.getReadPointer (0) + 256));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (output[(size_t) i], EngineApproximations::tanh (2.0f * input.getSample (0, i)))
                << "type " << type << " sample " << i;
    }
}

// A low shelf at 0 dB leaves the saturated input as the wet signal, so the mix can be checked
// without any filter arithmetic.
TEST (OrvaneBandFilter, StageMixAtRestIsBitExact)
{
    const auto input = noise (1, 512, 0.9f);
    const std::vector<float> x (input.getReadPointer (0), input.getReadPointer (0) + 512);

    for (float mixPercent : { 0.0f, 100.0f, 50.0f })
    {
        OrvaneBand band;
        auto raw = stageRaw (OrvaneBand::lowShelf, 1.0f);
        raw[S::sMixPercent] = mixPercent;
        settleBand (band, raw, kRate);
        const auto y = run (band, x);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float wet = EngineApproximations::tanh (x[i]);
            // The two ends are separate cases because the blend formula may round: x + (wet - x)
            // need not equal wet in float. At 0 % the output is the untouched input, not even
            // saturated.
            const float expected = mixPercent == 0.0f     ? x[i]
                                   : mixPercent == 100.0f ? wet
                                                          : x[i] + (wet - x[i]) * (mixPercent * 0.01f);
            ASSERT_EQ (y[i], expected) << "mix " << mixPercent << " sample " << i;
        }
    }
}

// A recursive filter that takes in one NaN keeps it in its integrators and spoils every later
// sample. The resonant band pass is fed a NaN and an infinity among good samples to show that its
// state survives both.
TEST (OrvaneBandFilter, NonFiniteInputNeverReachesTheFilter)
{
    OrvaneBand band;
    settleBand (band, stageRaw (OrvaneBand::bandpass, 10.0f), kRate);
    std::vector<float> x (64, 0.1f);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[7] = std::numeric_limits<float>::infinity();
    const auto y = run (band, x);
    // What comes out at the two bad samples themselves is left open; the samples between and after
    // them must be finite.
    for (size_t i = 0; i < y.size(); ++i)
        if (i != 3 && i != 7)
        {
            EXPECT_TRUE (std::isfinite (y[i])) << i;
        }
    EXPECT_TRUE (std::isfinite (band.filters.svf.integrator1[0]) && std::isfinite (band.filters.svf.integrator2[0]));
}

// The frequency is focus * 2^(octave * spread): 1000 Hz with an octave of 1 and a spread of 2
// gives 4000 Hz. An octave that is not a number falls back to the default offset, which gives 800
// Hz.
TEST (OrvaneBandFrequency, FocusOffsetAndSpreadWithClamps)
{
    struct Case
    {
        float focus;
        float spread;
        float octave;
        double rate;
        // The value before the frequency limits, kept in the settings: 20000 Hz moved up by 10 * 4
        // = 40 octaves is 2.2e16.
        float f0;
        // The value after the limits, which the smoother heads for: at least 20 Hz and at most
        // 0.45 of the sample rate, so 21600 Hz at 48 kHz and 19845 Hz at 44.1 kHz.
        float target;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 1000.0f, 1.0f, OrvaneChain::kDefaultOctaveOffset, 48000.0, 800.0f, 800.0f },
        { 1000.0f, 1.0f, nan, 48000.0, 800.0f, 800.0f },
        { 1000.0f, 2.0f, 1.0f, 48000.0, 4000.0f, 4000.0f },
        { 500.0f, 0.5f, -2.0f, 48000.0, 250.0f, 250.0f },
        { 20000.0f, 4.0f, 10.0f, 48000.0, 2.2e16f, 21600.0f },
        { 20000.0f, 4.0f, 10.0f, 44100.0, 2.2e16f, 19845.0f },
        { 20.0f, 4.0f, -10.0f, 48000.0, 20.0f * std::exp2 (-40.0f), 20.0f },
        { 1000.0f, 1.0f, 30.0f, 48000.0, 1024000.0f, 21600.0f }, // octave limited to 10
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.focus << " Hz, spread " << c.spread << ", octave " << c.octave);
        BlockSnapshot snapshot;
        snapshot.focusHz = c.focus;
        snapshot.spread = c.spread;
        auto raw = stageRaw (OrvaneBand::lowpass, 1.0f);
        raw[S::sOctaveOffset] = c.octave;

        OrvaneBand band;
        band.prepare (c.rate, 512, 2);
        band.runFirstPass (raw, snapshot, true);
        // The tolerance is relative because the expected values span from 1.8e-11 to 2.2e16.
        EXPECT_NEAR (band.settings.frequencyHz, c.f0, c.f0 * 2.0e-2f);
        // The stage counts as already running, so the smoother may still be gliding; its target is
        // compared, not its current value.
        EXPECT_FLOAT_EQ (band.smoothers[StageSmoothers::frequency].getTargetValue(), c.target);
    }
}

TEST (OrvaneBandSwitching, SwitchMatrix)
{
    using B = OrvaneBand;
    using F = OrvaneBand::FilterFamily;
    // Two kinds of fade can start. A family fade blends two filter cores; a mode fade blends two
    // outputs of the state-variable core when a shelf is involved on either side.
    struct Case
    {
        int from, to;
        bool familyFade;
        // Compared only in rows with a family fade; in the others it just fills the place.
        F familyFrom;
        bool modeFade;
        int committedTap; // right after the first pass of the block that reads the change
    };
    // Low, band and high pass share one core and swap its tap at once. Entering or leaving a shelf
    // fades instead, and the old tap stays committed meanwhile. Leaving a shelf for another
    // family, as from high shelf to peak, runs both fades. Coming from another family the core was
    // not heard, so its new tap is committed immediately and no mode fade is needed.
    const Case cases[] = {
        { B::lowpass, B::bandpass, false, F::stateVariable, false, SVFCore::band },
        { B::bandpass, B::highpass, false, F::stateVariable, false, SVFCore::high },
        { B::highpass, B::lowpass, false, F::stateVariable, false, SVFCore::low },
        { B::lowpass, B::lowShelf, false, F::stateVariable, true, SVFCore::low },
        { B::bandpass, B::highShelf, false, F::stateVariable, true, SVFCore::band },
        { B::lowShelf, B::highShelf, false, F::stateVariable, true, SVFCore::low },
        { B::highShelf, B::peak, true, F::stateVariable, true, SVFCore::high },
        { B::highpass, B::comb, true, F::stateVariable, false, SVFCore::high },
        { B::comb, B::comb, false, F::stateVariable, false, SVFCore::low },
        { B::lowpass, B::notch, true, F::stateVariable, false, SVFCore::low },
        { B::notch, B::peak, true, F::notch, false, SVFCore::low },
        { B::formant, B::allPass, true, F::formant, false, SVFCore::low },
        { B::allPass, B::highpass, true, F::allPass, false, SVFCore::high },
        { B::peak, B::lowShelf, true, F::peak, false, SVFCore::low },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.from << " to " << c.to);
        OrvaneBand band;
        settleBand (band, stageRaw (c.from, 1.0f), kRate);
        ASSERT_EQ (band.switchFadeLength, 240);

        band.runFirstPass (stageRaw (c.to, 1.0f), {}, true);
        // The full length is still left because the first pass starts a fade but does not advance
        // it.
        EXPECT_EQ (band.filters.familyFade.remaining, c.familyFade ? 240 : 0);
        if (c.familyFade)
        {
            EXPECT_EQ (band.filters.familyFade.from, c.familyFrom);
        }
        EXPECT_EQ (band.filters.svfModeFade.remaining, c.modeFade ? 240 : 0);
        if (c.modeFade)
        {
            EXPECT_EQ (band.filters.svfModeFade.fromType, c.from);
        }
        EXPECT_EQ (band.filters.committedTap, c.committedTap);
        EXPECT_EQ (band.filters.svf.outputTap, c.committedTap);
    }
}

// The tap has to stay on the old output for the whole fade, as the outgoing sound is taken from
// it. The run is split at 239 + 1 samples to catch the state just before and just after the
// commit.
TEST (OrvaneBandSwitching, ShelfFadeCommitsTheNewTapWhenItEnds)
{
    OrvaneBand band;
    settleBand (band, stageRaw (OrvaneBand::bandpass, 1.0f), kRate);
    band.runFirstPass (stageRaw (OrvaneBand::highShelf, 1.0f), {}, true);

    run (band, std::vector<float> (239, 0.1f));
    EXPECT_EQ (band.filters.svfModeFade.remaining, 1);
    EXPECT_EQ (band.filters.committedTap, SVFCore::band);
    run (band, std::vector<float> (1, 0.1f));
    EXPECT_EQ (band.filters.svfModeFade.remaining, 0);
    EXPECT_EQ (band.filters.committedTap, SVFCore::high);
}

TEST (OrvaneBandSwitching, SecondChangeRestartsTheFadeFromTheValueInEffect)
{
    auto raw = stageRaw (OrvaneBand::lowpass, 1.0f);
    OrvaneBand band;
    settleBand (band, raw, kRate);

    raw[S::sMotionSource] = 2.0f;
    band.runFirstPass (raw, {}, true);
    run (band, std::vector<float> (100, 0.0f));
    EXPECT_EQ (band.motion1.source.remaining, 140);

    // With 140 samples of the first fade left, the new one takes source 2 as its start, not the
    // source before that, and runs the full 240 samples again.
    raw[S::sMotionSource] = 4.0f;
    band.runFirstPass (raw, {}, true);
    EXPECT_EQ (band.motion1.source.from, 2);
    EXPECT_EQ (band.motion1.source.current, 4);
    EXPECT_EQ (band.motion1.source.remaining, 240);

    // Scope, target and global source changes start their own fades; the
    // sidechain target has none.
    BlockSnapshot snapshot;
    snapshot.modScope = true;
    snapshot.globalM2Source = 3;
    raw[S::sMotionTarget] = 1.0f;
    raw[S::sSidechainTarget] = 2.0f;
    band.runFirstPass (raw, snapshot, true);
    EXPECT_EQ (band.motion1.scope.remaining, 240);
    EXPECT_EQ (band.motion2.globalSource.remaining, 240);
    EXPECT_EQ (band.motion1.target.remaining, 240);
    // Motion 2's own target did not change, so the other changes in the same pass must not start a
    // fade for it.
    EXPECT_EQ (band.motion2.target.remaining, 0);
    EXPECT_EQ (band.settings.stageSidechainTarget, 2);
}

// Two reference bands supply the outgoing and the incoming sound by themselves, so the blend can
// be recomputed sample by sample.
TEST (OrvaneBandSwitching, FamilyCrossfadeWeightsRunFromZeroToOneOverTheFade)
{
    juce::ScopedNoDenormals noDenormals;
    const auto signal = noise (1, 2000, 0.5f, 7);
    const std::vector<float> x (signal.getReadPointer (0), signal.getReadPointer (0) + 2000);
    const std::vector<float> before (x.begin(), x.begin() + 1000), after (x.begin() + 1000, x.end());

    OrvaneBand switching, lowpassOnly, notchOnly;
    settleBand (switching, stageRaw (OrvaneBand::lowpass, 2.0f), kRate);
    settleBand (lowpassOnly, stageRaw (OrvaneBand::lowpass, 2.0f), kRate);
    run (switching, before);
    // The low-pass reference must hear the same first half, or its filter state would differ from
    // the switching band's at the moment of the switch.
    run (lowpassOnly, before);

    // The notch core of the switching band has never run: it starts from zero,
    // like a fresh notch band fed from the switch on.
    settleBand (notchOnly, stageRaw (OrvaneBand::notch, 2.0f), kRate);
    switching.runFirstPass (stageRaw (OrvaneBand::notch, 2.0f), {}, true);
    const auto y = run (switching, after);
    const auto oldOut = run (lowpassOnly, after);
    const auto newOut = run (notchOnly, after);

    // The new family's weight is 0 on the first sample, so the switch begins without a step.
    EXPECT_EQ (y[0], oldOut[0]);
    const float w = 1.0f - 1.0f / 240.0f;
    // On the last fade sample the weight is 239 / 240. A small tolerance is left for the rounding
    // of the blend; once the fade is over, the samples must match the new family exactly.
    EXPECT_NEAR (y[239], w * newOut[239] + (1.0f - w) * oldOut[239], 1.0e-6f);
    for (size_t i = 240; i < y.size(); ++i)
        ASSERT_EQ (y[i], newOut[i]) << i;
}

TEST (OrvaneBandSwitching, EnableEdgeResetsFiltersAndFades)
{
    OrvaneBand band, fresh;
    auto raw = stageRaw (OrvaneBand::lowpass, 1.0f);
    settleBand (band, raw, kRate);
    run (band, std::vector<float> (300, 0.5f));
    // Makes sure there is state to clear, since the zero checks after the restart would otherwise
    // prove nothing.
    EXPECT_NE (band.filters.svf.integrator2[0], 0.0f);

    // Disabled: nothing runs, not even the first pass (the type change waits for the start).
    raw[S::sEnabled] = 0.0f;
    raw[S::sFilterMode] = OrvaneBand::lowShelf;
    EXPECT_FALSE (band.runFirstPass (raw, {}, true));
    EXPECT_EQ (band.settings.filterMode, OrvaneBand::lowpass);
    EXPECT_NE (band.filters.svf.integrator2[0], 0.0f);

    raw[S::sEnabled] = 1.0f;
    // The last argument marks a start, so the waiting change to low shelf takes effect without a
    // mode fade and the integrators are cleared.
    EXPECT_TRUE (band.runFirstPass (raw, {}, false));
    EXPECT_EQ (band.filters.svfModeFade.remaining, 0);
    EXPECT_EQ (band.filters.svf.integrator1[0], 0.0f);
    EXPECT_EQ (band.filters.svf.integrator2[0], 0.0f);

    settleBand (fresh, raw, kRate);
    // Comparing with a band that never ran also catches leftovers in state the checks above do not
    // read.
    EXPECT_EQ (run (band, std::vector<float> (64, 0.5f)), run (fresh, std::vector<float> (64, 0.5f)));
}

TEST (OrvaneBandSwitching, FamilyReturnedToStartsFromClearedStates)
{
    // A resonant stage rings with a loud tone, leaves its family for half a second of
    // silence and comes back: the core that stood still all that time must not ring out
    // the old tone into the silence.
    struct Case
    {
        int type, away;
    };
    const Case cases[] = { { OrvaneBand::lowpass, OrvaneBand::peak },
                           { OrvaneBand::notch, OrvaneBand::lowpass },
                           { OrvaneBand::peak, OrvaneBand::lowpass },
                           { OrvaneBand::formant, OrvaneBand::lowpass },
                           { OrvaneBand::allPass, OrvaneBand::lowpass } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        OrvaneBand band;
        // At resonance 20 the ringing has a time constant of 20 / (pi * 1000) = 6.4 ms, so old
        // state would be plainly heard in the 50 ms examined after the return.
        auto raw = stageRaw (c.type, 20.0f, 12.0f);
        settleBand (band, raw, kRate);
        std::vector<float> tone (4800);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / kRate);
        run (band, tone);

        raw[S::sFilterMode] = (float) c.away;
        band.runFirstPass (raw, {}, true);
        // The family fade ends after 240 of these samples; from then on the core left behind no
        // longer runs and would keep whatever it held.
        run (band, std::vector<float> (24000, 0.0f));
        raw[S::sFilterMode] = (float) c.type;
        band.runFirstPass (raw, {}, true);
        const auto back = run (band, std::vector<float> (2400, 0.0f));
        float peak = 0.0f;
        for (float v : back)
            peak = std::max (peak, std::abs (v));
        EXPECT_LT (peak, 1.0e-6f);
    }

    // A family that is still fading out runs on as it is when it is chosen again.
    OrvaneBand band;
    auto raw = stageRaw (OrvaneBand::lowpass, 1.0f);
    settleBand (band, raw, kRate);
    run (band, std::vector<float> (300, 0.5f));
    raw[S::sFilterMode] = OrvaneBand::peak;
    band.runFirstPass (raw, {}, true);
    // Stops after 64 of the 240 fade samples, so the low-pass core is still running and audible
    // when it is chosen again. Clearing it at that point would make the sound jump.
    run (band, std::vector<float> (64, 0.5f));
    const float held = band.filters.svf.integrator2[0];
    raw[S::sFilterMode] = OrvaneBand::lowpass;
    band.runFirstPass (raw, {}, true);
    EXPECT_EQ (band.filters.svf.integrator2[0], held);
    EXPECT_NE (held, 0.0f);
}

// The weight belongs to the new value and is 1 - remaining / length: 0 when a fade starts, 239 /
// 240 on its last sample and 1 once it is over.
TEST (OrvaneBandSwitching, FadeWeights)
{
    SwitchFade<int> fade;
    fade.change (3, 240);
    EXPECT_EQ (fade.weight (240), 0.0f);
    fade.remaining = 1;
    EXPECT_FLOAT_EQ (fade.weight (240), 1.0f - 1.0f / 240.0f);
    fade.remaining = 0;
    EXPECT_EQ (fade.weight (240), 1.0f);
}

// Raw values may be NaN, infinite or out of range, and converting a NaN or an infinity to an int
// is undefined in C++, so choices have to be checked before the conversion.
TEST (OrvaneBandSettings, NonFiniteStageValuesFallBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    OrvaneBand band;
    // The band starts from 6 dB, which is why the fallback to 0 dB must show up as a running glide
    // and not as a jump.
    settleBand (band, stageRaw (OrvaneBand::lowpass, 1.0f, 6.0f), kRate);

    auto raw = stageRaw (OrvaneBand::lowpass, 1.0f);
    for (auto index :
         { S::sResonance, S::sDrive, S::sModRateHz, S::sModDepthHz, S::sFilterMode, S::sGainDb, S::sFormantAmount,
           S::sMixPercent, S::sM2RateHz, S::sM1SyncDivision, S::sM1PhaseOffsetDegrees, S::sSidechainDepthPercent })
        raw[(size_t) index] = nan;
    raw[S::sMotionSource] = inf;
    raw[S::sM2Target] = 7.0f;
    raw[S::sM2SyncDivision] = -inf;
    raw[S::sMotionTarget] = 3.9f;
    band.runFirstPass (raw, {}, true);

    const auto& s = band.settings;
    EXPECT_EQ (s.resonance, 0.3f);
    EXPECT_EQ (s.drive, 1.0f);
    EXPECT_EQ (s.modRateHz, 2.0f);
    EXPECT_EQ (s.modDepthHz, 0.0f);
    EXPECT_EQ (s.filterMode, 0);
    EXPECT_EQ (s.gainDb, 0.0f);
    EXPECT_EQ (band.smoothers[StageSmoothers::gain].getTargetValue(), 0.0f); // glides toward 0 dB
    EXPECT_TRUE (band.smoothers[StageSmoothers::gain].isSmoothing());
    EXPECT_EQ (s.formantAmount, 0.0f);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_EQ (s.m2RateHz, 0.25f);
    EXPECT_EQ (s.m1SyncDivision, 8);
    EXPECT_EQ (s.m2SyncDivision, 0);
    EXPECT_EQ (s.m1PhaseOffsetDegrees, 0.0f);
    EXPECT_EQ (s.stageSidechainDepthPercent, 25.0f);
    // An infinite source and a target of 7 both read as no choice, -1, while 3.9 is cut down to 3
    // and not rounded to 4.
    EXPECT_EQ (s.motionSource, -1);
    EXPECT_EQ (s.m2Target, -1);
    EXPECT_EQ (s.motionTarget, 3);

    // The driven filter keeps producing finite output.
    const auto y = run (band, std::vector<float> (1024, 0.5f));
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (OrvaneBandPrepare, RampLengthsAndFadeLength)
{
    struct Case
    {
        double rate;
        int ramp20;
        int ramp10;
        int fade;
    };
    // The ramps last 20 and 10 ms but come out one sample short of 960 and 480, as truncation
    // gives when the times are floats just below 0.02 and 0.01. The 5 ms fade is rounded: 220.5
    // becomes 221. At a rate of 0 the fade keeps one sample, because its weight divides by the
    // length.
    for (const auto& c : { Case { 48000.0, 959, 479, 240 }, Case { 44100.0, 881, 440, 221 }, Case { 0.0, 0, 0, 1 } })
    {
        OrvaneBand band;
        band.prepare (c.rate, 512, 2);
        SCOPED_TRACE (c.rate);
        for (auto* s : { &band.smoothers[StageSmoothers::frequency], &band.smoothers[StageSmoothers::drive],
                         &band.smoothers[StageSmoothers::gain], &band.smoothers[StageSmoothers::mix],
                         &band.smoothers[StageSmoothers::m1Rate], &band.smoothers[StageSmoothers::m2Rate],
                         &band.smoothers[StageSmoothers::sidechainEnable],
                         &band.smoothers[StageSmoothers::stageSidechainEnable] })
            EXPECT_EQ (s->getRampLength(), c.ramp20);
        EXPECT_EQ (band.smoothers.resonanceRamp().getRampLength(), c.ramp20);
        EXPECT_EQ (band.smoothers[StageSmoothers::m2Enable].getRampLength(), c.ramp10);
        EXPECT_EQ (band.smoothers[StageSmoothers::globalM2Enable].getRampLength(), c.ramp10);
        EXPECT_EQ (band.switchFadeLength, c.fade);
    }
}

TEST (OrvaneBandPrepare, StartingStageEndsEveryGlideAtTheBlocksSettings)
{
    // Prepared, the band rests at its construction settings (Low Pass, 800 Hz, resonance
    // 4, Motion 1 Sine); the chain's first block is an enable edge for every enabled stage.
    OrvaneBand band;
    band.prepare (kRate, 512, 2);
    EXPECT_EQ (band.smoothers[StageSmoothers::frequency].getCurrentValue(), 800.0f);
    EXPECT_EQ (band.smoothers.resonanceRamp().getCurrentValue(), 4.0f);

    auto raw = stageRaw (OrvaneBand::peak, 1.0f);
    raw[S::sMotionSource] = 5.0f;
    raw[S::sModRateHz] = 5.0f;
    raw[S::sM1TempoSync] = 1.0f; // a synced rate glides
    raw[S::sM2RateHz] = 3.0f;
    raw[S::sM2Enabled] = 1.0f;
    raw[S::sMixPercent] = 40.0f;
    raw[S::sM1PhaseOffsetDegrees] = 90.0f;
    raw[S::sM2PhaseOffsetDegrees] = 270.0f;
    // Passing false makes this a start: the smoothers jump to the new settings, and the changes of
    // type and motion source begin no fade.
    band.runFirstPass (raw, {}, false);

    EXPECT_TRUE (band.smoothers.resting());
    EXPECT_FALSE (band.smoothers[StageSmoothers::m2Rate].isSmoothing());
    EXPECT_EQ (band.smoothers[StageSmoothers::frequency].getCurrentValue(), 1000.0f);
    EXPECT_EQ (band.smoothers.resonanceRamp().getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (band.smoothers[StageSmoothers::mix].getCurrentValue(), 0.4f);
    EXPECT_EQ (band.smoothers[StageSmoothers::m2Enable].getCurrentValue(), 1.0f);
    EXPECT_EQ (band.smoothers[StageSmoothers::m2Rate].getCurrentValue(), 3.0f);
    // Phase offsets are held in turns, so 90 degrees is 0.25 and 270 degrees is 0.75. A resting
    // offset gives its target on the very first step.
    EXPECT_EQ (band.motion1.phaseOffset.advance(), 0.25f);
    EXPECT_EQ (band.motion2.phaseOffset.advance(), 0.75f);
    EXPECT_TRUE (band.filters.fadesIdle());
    EXPECT_EQ (band.filters.currentType(), OrvaneBand::peak);
    EXPECT_FALSE (band.motion1.choiceFading());

    // A stage that runs on glides to new settings as before.
    raw[S::sResonance] = 4.0f;
    band.runFirstPass (raw, {}, true);
    EXPECT_TRUE (band.smoothers.resonanceRamp().isSmoothing());
}

// A rate of 0 would put a division by zero into any frequency-to-rate ratio, and a NaN from it
// would stay in the filter state. The resonant, boosted peak must still give finite samples.
TEST (OrvaneBandPrepare, ZeroSampleRateGivesFiniteOutput)
{
    OrvaneBand band;
    settleBand (band, stageRaw (OrvaneBand::peak, 5.0f, 12.0f), 0.0);
    const auto y = run (band, std::vector<float> (256, 0.3f));
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));
}
