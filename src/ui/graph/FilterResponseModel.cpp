/*
 * Computes the complex frequency response of a filter stage from a snapshot of its settings, and
 * turns a response into decibels for a curve. There are two routes: computeStageComplexResponse
 * works everything out for one frequency, while PreparedStage derives the settings once and then
 * evaluates as many points as needed. Both take their values from the same helpers and use the
 * engine's own output formulas, and both end by blending the result with the dry signal. A filter
 * type added or changed in one route has to be changed in the other too, or the two will disagree.
 */
#include "ui/graph/FilterResponseModel.h"

#include "engine/common/StageFrequency.h"
#include "engine/filters/CombCore.h"
#include "engine/filters/FilterOutputs.h"
#include "params/OrvaneParameterTable.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace FilterResponseModel
{
namespace
{
using Slots = OrvaneParameterSlots;

// The rate is a divisor in the angle and in the comb delay, so zero, negative, infinite and NaN
// rates are all refused before either is computed.
bool usableRate (double sampleRate) noexcept { return std::isfinite (sampleRate) && sampleRate > 0.0; }

// Everything computeStageComplexResponse takes from a snapshot before the filter type.
struct StageValues
{
    float q = FilterOutputs::kMinQ;
    float gainDb = 0.0f;
    float maxFrequencyHz = StageFrequency::kMinHz;
    float frequencyHz = StageFrequency::kFallbackHz;
    double mix = 1.0;
};

StageValues stageValues (const StageResponseSnapshot& s) noexcept
{
    StageValues v;
    v.q = OrvaneParameters::number<Slots::sResonance> (s.resonance);
    v.gainDb = OrvaneParameters::number<Slots::sGainDb> (s.gainDb);
    v.maxFrequencyHz = StageFrequency::maxFor (s.sampleRate);
    // Needs the ceiling from the line above, which depends on the sample rate.
    v.frequencyHz = StageFrequency::clamp (s.frequencyHz, v.maxFrequencyHz);
    // A mix that is not finite acts as full, as in the engine.
    const float m = s.mixPercent * 0.01f;
    // Finiteness is tested first because std::clamp passes NaN through. 35 % gives 0.35, 150 %
    // gives 1 and -20 % gives 0.
    v.mix = std::isfinite (m) ? (double) std::clamp (m, 0.0f, 1.0f) : 1.0;
    return v;
}

// The shelf's factor A^2 - 1 and the peak's shape, as the engine computes them.
double shelfFactor (float gainDb) noexcept
{
    return FilterOutputs::shelfFactor (FilterOutputs::amplitudeForGain (gainDb));
}

struct PeakShape
{
    // This Q goes into the core only; the output formula takes the stage's own Q. Swapping the two
    // changes the shape of the peak.
    float widenedQ;
    double scale; // A - 1/A
};

PeakShape peakShape (float q, float gainDb) noexcept
{
    // A = 2 gives the scale 2 - 0.5 = 1.5 and A = 0.5 gives -1.5, so boost and cut mirror each
    // other; A = 1 gives 0.
    const float a = FilterOutputs::amplitudeForGain (gainDb);
    return { FilterOutputs::peakQ (a, q), FilterOutputs::peakScale (a) };
}

// The engine's outputs of a state-variable core (FilterOutputs) on its response: the
// driven input's response is 1.
using Taps = SvfTapsOf<Complex>;

Taps tapsAt (const SvfResponse& svf, Complex z) noexcept
{
    // The three taps share one denominator, so its inverse is worked out once and handed to each.
    const auto inverseD = svf.inverseDenominator (z);
    return { svf.lowPass (z, inverseD), svf.bandPass (z, inverseD), svf.highPass (z, inverseD) };
}

// The tap decides which shelf comes out: callers pass the low-pass tap for a low shelf and the
// high-pass tap for a high shelf, with the same factor.
Complex shelfOf (Complex tap, double factor) noexcept
{
    Complex h;
    FilterOutputs::shelf (Complex (1.0), tap, factor, h);
    return h;
}

Complex peakOf (const Taps& taps, double q, double scale) noexcept
{
    Complex h;
    FilterOutputs::peak (taps, Complex (1.0), q, scale, h);
    return h;
}

Complex notchOf (const Taps& taps) noexcept
{
    Complex h;
    FilterOutputs::notch (taps, h);
    return h;
}

Complex allPassOf (const Taps& taps, double q) noexcept
{
    Complex h;
    FilterOutputs::allPass (taps, q, h);
    return h;
}

struct CombSettings
{
    float delay, feedback, damping;
};

CombSettings combSettings (const StageResponseSnapshot& s, float frequencyHz) noexcept
{
    // The comb's own ceiling is a quarter of the rate.
    const float combHz = CombCore::limitFrequency (frequencyHz, s.sampleRate);
    // The delay is one period in samples and need not be whole: 440 Hz at 48000 gives about
    // 109.09. The ceiling above means it is never shorter than about 4 samples.
    const float delay = (float) (s.sampleRate / (double) combHz);
    // The magnitude stays below 1 in both directions. A value that is not finite means no
    // feedback, since the clamp alone would let NaN through.
    const float feedback = std::isfinite (s.combFeedback) ? std::clamp (s.combFeedback, -0.95f, 0.95f) : 0.0f;
    // Full damping becomes 0.999, so the coefficient stays short of 1. Negative, NaN and infinite
    // values all give 0, not the maximum.
    const float damping = (std::isfinite (s.combDamping) && s.combDamping >= 0.0f)
                              ? std::min (s.combDamping, 1.0f) * 0.999f
                              : 0.0f;
    return { delay, feedback, damping };
}

struct FormantSettings
{
    float frequencyHz[FormantCore::kNumFormants];
    float q[FormantCore::kNumFormants];
    float gain[FormantCore::kNumFormants];
    float amount;
};

FormantSettings formantSettings (const StageResponseSnapshot& s, const StageValues& v) noexcept
{
    // The vowel is a continuous position from 0 to 4, so a value between two whole numbers is kept
    // and not rounded.
    const float vowel = (std::isfinite (s.formantVowel) && s.formantVowel >= 0.0f) ? std::min (s.formantVowel, 4.0f)
                                                                                   : 0.0f;
    const float amount = (std::isfinite (s.formantAmount) && s.formantAmount >= 0.0f) ? std::min (s.formantAmount, 1.0f)
                                                                                      : 0.0f;
    const auto set = FormantCore::computeInterpolatedVowel (vowel);

    // Moved so that the set's geometric centre sits on the stage frequency; the stage Q
    // scales the widths (Q 4 leaves them).
    const float centre = std::cbrt (std::max (set.frequencyHz[0] * set.frequencyHz[1] * set.frequencyHz[2], 1.0f));
    const float ratio = v.frequencyHz / std::max (centre, 1.0f);
    // Q 8 doubles each formant's Q; the limits are reached at Q 1 and Q 24, beyond which the stage
    // Q no longer changes the widths.
    const float widthScale = std::clamp (0.25f * v.q, 0.25f, 6.0f);

    FormantSettings f {};
    f.amount = amount;
    for (int n = 0; n < FormantCore::kNumFormants; ++n)
    {
        const float moved = set.frequencyHz[n] * ratio;
        // Each formant is limited by itself, after the move. With a high stage frequency the upper
        // ones can meet at the ceiling, and the spacing is then lost.
        f.frequencyHz[n] = StageFrequency::clamp (moved, v.maxFrequencyHz);
        f.q[n] = std::clamp (set.q[n] * widthScale, 0.5f, 200.0f);
        // Decibels become a linear gain, -20 dB giving 0.1. At -100 dB or below the formant is
        // switched off with an exact 0.
        f.gain[n] = set.gainDb[n] > -100.0f ? std::pow (10.0f, 0.05f * set.gainDb[n]) : 0.0f;
    }
    return f;
}

// ln x of a positive, finite, normal x: its binary exponent and an odd series in
// s = (m - 1) / (m + 1) of its mantissa m moved into [sqrt 1/2, sqrt 2), so |s| < 0.172
// and the terms left out stay below 1e-12. A curve takes one per point and stage, and
// this costs a fraction of the library's.
double naturalLog (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    // The exponent sits in the 11 bits above the 52 mantissa bits, with 1023 added to it. Zero,
    // subnormals and infinity do not follow this pattern, so the caller has to keep them out.
    int exponent = (int) ((bits >> 52) & 0x7ff) - 1023;
    // Keeps the mantissa bits and sets the exponent to that of 1.0, which leaves m in [1, 2).
    bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy (&m, &bits, sizeof (m));
    // For x = 12, m is 1.5 and the exponent 3; halving gives 0.75 and 4. Then s = -0.25 / 1.75,
    // the series gives -0.28768, and adding 4 ln 2 = 2.77259 gives 2.48491, which is ln 12.
    if (m > 1.4142135623730950488)
    {
        m *= 0.5;
        ++exponent;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double series =
        2.0 * s
        * (1.0
           + s2
                 * (1.0 / 3.0
                    + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0 + s2 * (1.0 / 11.0 + s2 * (1.0 / 13.0)))))));
    constexpr double ln2 = 0.69314718055994530942;
    return series + (double) exponent * ln2;
}

// The dry path is the real number 1, so it adds nothing to the imaginary part. The blend is made
// on complex values because phase matters: h = -1 at half mix gives 0, a full cancellation that a
// blend of levels would miss.
Complex applyMix (Complex h, double mix) noexcept { return { mix * h.real() + (1.0 - mix), mix * h.imag() }; }
} // namespace

//==============================================================================
bool StageResponseSnapshot::operator!= (const StageResponseSnapshot& other) const noexcept
{
    // The comparison is exact, so the smallest change counts, and a NaN in a field makes a
    // snapshot differ even from itself. A field added to the snapshot belongs here too, or changes
    // to it go unnoticed.
    return filterType != other.filterType || enabled != other.enabled || frequencyHz != other.frequencyHz
           || resonance != other.resonance || gainDb != other.gainDb || combFeedback != other.combFeedback
           || combDamping != other.combDamping || formantVowel != other.formantVowel
           || formantAmount != other.formantAmount || sampleRate != other.sampleRate || mixPercent != other.mixPercent;
}

UnitCirclePoint unitCirclePoint (double frequencyHz, double sampleRate) noexcept
{
    // 12000 Hz at a rate of 48000 gives pi / 2, and so z = i. The rate is not checked here; it
    // must be finite and above zero.
    const double omega = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    return { omega, { std::cos (omega), std::sin (omega) } };
}

float levelDb (Complex response) noexcept
{
    // 10 log10 |H|^2, at least -240 dB (|H| = 1e-12); NaN falls to the floor too.
    double power = std::norm (response);
    // Written as a negated "greater than" because every comparison with NaN is false; "less than"
    // would let NaN through. The floor also keeps naturalLog within the normal numbers it needs.
    if (! (power > 1.0e-24))
        power = 1.0e-24;
    // naturalLog would read infinity as 2^1024 and return an ordinary level of about 3083 dB, so
    // it is answered here.
    if (power > std::numeric_limits<double>::max())
        return std::numeric_limits<float>::infinity();
    constexpr double decibelsPerNeper = 4.3429448190325182765; // 10 / ln 10
    // The logarithm is taken of the power, which saves a square root: |H| = 0.5 gives 0.25, and
    // 4.3429 * ln 0.25 is about -6.02 dB.
    return (float) (decibelsPerNeper * naturalLog (power));
}

//==============================================================================
//==============================================================================
namespace detail
{
// The core is prepared anew on each call, which suits a single frequency; for a whole curve
// PreparedStage does this once.
RawSvfResponse computeRawSvfResponse (float cutoffHz, float q, double sampleRate, double frequencyHz) noexcept
{
    const auto t = tapsAt (PreparedStage::Svf::of (cutoffHz, q, sampleRate),
                           unitCirclePoint (frequencyHz, sampleRate).z);
    return { t.low, t.band, t.high };
}

Complex computePeakComplexResponse (float centreHz, float q, float gainDb, double sampleRate,
                                    double frequencyHz) noexcept
{
    const auto shape = peakShape (q, gainDb);
    const auto svf = PreparedStage::Svf::of (centreHz, shape.widenedQ, sampleRate);
    return peakOf (tapsAt (svf, unitCirclePoint (frequencyHz, sampleRate).z), (double) q, shape.scale);
}

Complex computeAllPassComplexResponse (float cutoffHz, float q, double sampleRate, double frequencyHz) noexcept
{
    const auto svf = PreparedStage::Svf::of (cutoffHz, q, sampleRate);
    // The lower bound on Q matches the one in PreparedStage's constructor; both must stay the same
    // for the two routes to agree.
    return allPassOf (tapsAt (svf, unitCirclePoint (frequencyHz, sampleRate).z), std::max ((double) q, 1.0e-9));
}
} // namespace detail

//==============================================================================
Complex computeStageComplexResponse (const StageResponseSnapshot& s, double f) noexcept
{
    // A stage that is off or cannot be computed passes the signal unchanged, a flat 0 dB, and its
    // mix plays no part. The frequency is checked only in this route; PreparedStage leaves it to
    // whoever makes the points.
    if (! s.enabled || ! std::isfinite (f) || f <= 0.0 || ! usableRate (s.sampleRate))
        return 1.0;

    const auto v = stageValues (s);
    const double fs = s.sampleRate;
    // A lambda, so that the core is computed only in the cases that call it; peak, comb, formant
    // and all-pass go their own way.
    const auto svf = [&] { return detail::computeRawSvfResponse (v.frequencyHz, v.q, fs, f); };

    Complex h = 1.0;
    switch (s.filterType)
    {
        case FilterTypes::lowpass: h = svf().lowPass; break;
        case FilterTypes::bandpass: h = svf().bandPass; break;
        case FilterTypes::highpass: h = svf().highPass; break;
        case FilterTypes::notch:
        {
            const auto r = svf();
            // Filled by position, so the order has to stay low, band, high.
            h = notchOf ({ r.lowPass, r.bandPass, r.highPass });
            break;
        }
        case FilterTypes::lowShelf: h = shelfOf (svf().lowPass, shelfFactor (v.gainDb)); break;
        case FilterTypes::highShelf: h = shelfOf (svf().highPass, shelfFactor (v.gainDb)); break;
        case FilterTypes::peak: h = detail::computePeakComplexResponse (v.frequencyHz, v.q, v.gainDb, fs, f); break;
        case FilterTypes::comb:
        {
            const auto c = combSettings (s, v.frequencyHz);
            h = CombCore::computeComplexResponse (f, fs, c.delay, c.feedback, c.damping);
            break;
        }
        case FilterTypes::formant:
        {
            const auto m = formantSettings (s, v);
            h = FormantCore::computeComplexResponse (f, fs, m.frequencyHz[0], m.frequencyHz[1], m.frequencyHz[2],
                                                     m.q[0], m.q[1], m.q[2], m.gain[0], m.gain[1], m.gain[2], m.amount);
            break;
        }
        case FilterTypes::allPass: h = detail::computeAllPassComplexResponse (v.frequencyHz, v.q, fs, f); break;
        // An unknown type keeps h at 1, and blending 1 with the dry 1 gives 1 at any mix.
        default: break;
    }
    return applyMix (h, v.mix);
}

//==============================================================================
PreparedStage::PreparedStage (const StageResponseSnapshot& s) noexcept
    : sampleRate (s.sampleRate)
{
    // Returns before anything is derived, so the remaining members keep their initial values.
    if (! s.enabled || ! usableRate (s.sampleRate))
        return;

    const auto v = stageValues (s);
    mix = v.mix;
    // Built before the type is known, as most types use it as it is. The peak replaces it below,
    // and comb and formant never read it.
    svf = Svf::of (v.frequencyHz, v.q, s.sampleRate);

    switch (s.filterType)
    {
        case FilterTypes::lowpass: kind = Kind::lowPass; break;
        case FilterTypes::bandpass: kind = Kind::bandPass; break;
        case FilterTypes::highpass: kind = Kind::highPass; break;
        case FilterTypes::notch: kind = Kind::notch; break;
        case FilterTypes::lowShelf:
        case FilterTypes::highShelf:
        {
            // The member factor holds A^2 - 1 for a shelf but A - 1/A for a peak, so it can only
            // be read together with kind.
            factor = shelfFactor (v.gainDb);
            kind = s.filterType == FilterTypes::lowShelf ? Kind::lowShelf : Kind::highShelf;
            break;
        }
        case FilterTypes::peak:
        {
            const auto shape = peakShape (v.q, v.gainDb);
            svf = Svf::of (v.frequencyHz, shape.widenedQ, s.sampleRate);
            // The stage's own Q, not the widened one that the core was just built with.
            q = v.q;
            factor = shape.scale;
            kind = Kind::peak;
            break;
        }
        case FilterTypes::comb:
        {
            const auto c = combSettings (s, v.frequencyHz);
            combDelay = c.delay;
            combFeedback = c.feedback;
            combDamping = c.damping;
            kind = Kind::comb;
            break;
        }
        case FilterTypes::formant:
        {
            const auto m = formantSettings (s, v);
            formant = FormantCore::computeComplexResponseShape (s.sampleRate, m.frequencyHz, m.q, m.gain, m.amount);
            kind = Kind::formant;
            break;
        }
        case FilterTypes::allPass:
            q = std::max ((double) v.q, 1.0e-9);
            kind = Kind::allPass;
            break;
        default: kind = Kind::passThrough; break;
    }
}

Complex PreparedStage::responseAt (const UnitCirclePoint& point) const noexcept
{
    Complex response;
    // A single point goes through the batch code with a count of 1, so both give the same result.
    responsesAt (&point.omega, &point.z, 1, &response);
    return response;
}

Complex PreparedStage::stateVariableAt (Complex z) const noexcept
{
    switch (kind)
    {
        case Kind::lowPass: return svf.lowPass (z, svf.inverseDenominator (z));
        case Kind::bandPass: return svf.bandPass (z, svf.inverseDenominator (z));
        case Kind::highPass: return svf.highPass (z, svf.inverseDenominator (z));
        case Kind::notch: return notchOf (tapsAt (svf, z));
        case Kind::lowShelf: return shelfOf (svf.lowPass (z, svf.inverseDenominator (z)), factor);
        case Kind::highShelf: return shelfOf (svf.highPass (z, svf.inverseDenominator (z)), factor);
        case Kind::peak: return peakOf (tapsAt (svf, z), q, factor);
        case Kind::allPass: return allPassOf (tapsAt (svf, z), q);
        // Comb, formant and unity are handled by responsesAt before it gets here; they are listed
        // so that the switch names each kind. A pass-through stage does arrive here and gets its
        // 1.
        case Kind::unity:
        case Kind::passThrough:
        case Kind::comb:
        case Kind::formant:
        default: return 1.0;
    }
}

// omega[i] and z[i] must describe the same point: the comb takes both, the other kinds use z
// alone. The caller provides room for count results.
void PreparedStage::responsesAt (const double* omega, const Complex* z, int count, Complex* responses) const noexcept
{
    switch (kind)
    {
        // Returns without the blend at the end, which would turn 1 into 1 again.
        case Kind::unity: std::fill (responses, responses + count, Complex (1.0)); return;
        case Kind::comb:
            CombCore::computeComplexResponses (omega, z, count, combDelay, combFeedback, combDamping, responses);
            break;
        case Kind::formant: formant.at (z, count, responses); break;
        case Kind::passThrough:
        case Kind::lowPass:
        case Kind::bandPass:
        case Kind::highPass:
        case Kind::notch:
        case Kind::lowShelf:
        case Kind::highShelf:
        case Kind::peak:
        case Kind::allPass:
        default:
            for (int i = 0; i < count; ++i)
                responses[i] = stateVariableAt (z[i]);
            break;
    }
    // Up to here the results are the wet response alone, whichever case wrote them; the blend is
    // made in place, once per point.
    for (int i = 0; i < count; ++i)
        responses[i] = applyMix (responses[i], mix);
}
} // namespace FilterResponseModel
