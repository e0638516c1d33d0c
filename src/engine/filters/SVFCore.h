#pragma once

#include <array>
#include <cstddef>
#include <cstring>

// Remembers the inputs coefficients were last computed from, so that a core asked
// for the same cutoff, Q and rate again (the second channel of a stage without skew,
// or any setting that holds still) skips the tangent. Inputs compare by their bits.
struct SvfCoefficientInputs
{
    bool matches (float cutoffHz, float q, double sampleRate) const noexcept
    {
        return valid && std::memcmp (&cutoffHz, &lastCutoffHz, sizeof (float)) == 0
               && std::memcmp (&q, &lastQ, sizeof (float)) == 0
               && std::memcmp (&sampleRate, &lastSampleRate, sizeof (double)) == 0;
    }

    void store (float cutoffHz, float q, double sampleRate) noexcept
    {
        lastCutoffHz = cutoffHz;
        lastQ = q;
        lastSampleRate = sampleRate;
        valid = true;
    }

    float lastCutoffHz = 0.0f;
    float lastQ = 0.0f;
    double lastSampleRate = 0.0;
    bool valid = false;
};

// The three outputs of one state-variable step, for a float, a vector of floats (one
// filter per lane) or a complex response.
template <typename Float>
struct SvfTapsOf
{
    Float low {};
    Float band {};
    Float high {};
};

using SvfTaps = SvfTapsOf<float>;

// Coefficients of the topology-preserving (trapezoidal) state-variable filter: the
// two integrators discretised by the trapezoidal rule with the zero-delay feedback
// solved in closed form, as in V. Zavalishin, "The Art of VA Filter Design"
// (rev. 2.1.2, 2020), ch. 4 (the 2-pole multimode state-variable filter).
struct SvfCoefficients
{
    float g = 0.0f;
    float a1 = 1.0f;
    float k = 1.0f;

    // g = tan(pi x cutoff / sampleRate) in double precision, k = 1 / q, and
    // a1 = 1 / (1 + g k + g g) with the two float products summed in double.
    // A sample rate of 0 or below, or a cutoff that is not finite, gives g = 0
    // (the filter passes its input to the high tap) instead of NaN; cutoffs at
    // or above 0.49 x sampleRate are held there so tan never nears its pole.
    static SvfCoefficients compute (double cutoffHz, float q, double sampleRate) noexcept;

    // (float) std::tan (angle), bit for bit, for any angle; computed without the library
    // call for the angles a filter uses (0 to 0.49 pi).
    static float tangent (double angle) noexcept;
};

// The coefficients of four filters side by side, one lane each, for cores that step
// several resonators together.
struct SvfCoefficientLanes
{
    static constexpr int kLanes = 4;

    alignas (16) float g[kLanes] {};
    alignas (16) float a1[kLanes] { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float k[kLanes] { 1.0f, 1.0f, 1.0f, 1.0f };

    // Lane by lane, bit for bit what SvfCoefficients::compute gives for the same cutoff,
    // Q and rate; the four tangents are computed together where SSE2 is available.
    void compute (const float* cutoffHz, const float* q, double sampleRate) noexcept;

    // The same coefficients in float arithmetic alone, four lanes at once, for resonators
    // that move every sample: g within 5e-7 of the exact tangent's (relative; a few float
    // steps), a1 from it in float within 1e-6 of the exact one, k the same bits. It
    // takes cutoffs above 0 and below 0.49 x rate at rates from 1 Hz to 1 GHz; when a lane
    // is outside that, all four are computed as compute does.
    void computeInFloat (const float* cutoffHz, const float* q, double sampleRate) noexcept;

    // computeInFloat's coefficients for count entries (a multiple of eight), each the bits
    // computeInFloat gives its lane, eight at a time where the processor has 256-bit lanes.
    // False, and nothing written, when the rate or any cutoff is outside what the float
    // path takes (computeInFloat would then compute as compute does).
    static bool computeManyInFloat (const float* cutoffHz, const float* q, int count, double sampleRate, float* g,
                                    float* a1, float* k) noexcept;

private:
    // pi / rate for the last rate (compared by bits), as the lanes take it, and its float
    // forms with half the rate and the highest cutoff of the float path.
    double anglePerHz = 0.0;
    double angleRateOf = 0.0;
    float floatAnglePerHz = 0.0f;
    float floatHalfRate = 0.0f;
    float floatHighestCutoff = 0.0f;
    double floatRateOf = 0.0;
};

// The coefficients of up to kMaxCount filters at one rate, computed together: the
// cutoffs of a chunk of samples on one channel.
struct SvfCoefficientBatch
{
    static constexpr int kMaxCount = 64;

    alignas (32) float g[kMaxCount] {};
    alignas (32) float a1[kMaxCount] {};
    alignas (32) float k[kMaxCount] {};

    // Entry by entry (count of them, 0 to kMaxCount), bit for bit what
    // SvfCoefficients::compute gives for the same cutoff, Q and rate; four at a time in
    // vector lanes as SvfCoefficientLanes::compute does, in 256-bit lanes where the
    // processor has them (VectorDispatch).
    void compute (const float* cutoffHz, const float* q, int count, double sampleRate) noexcept;

    SvfCoefficients operator[] (int index) const noexcept { return { g[index], a1[index], k[index] }; }

private:
    double anglePerHz = 0.0;
    double angleRateOf = 0.0;
};

// One state-variable step on the given integrators, in the order the filter's
// topology fixes: high, band, low, then both integrator updates. The one step of every
// road: for a float, or lane by lane for a vector of floats (every lane a filter of its
// own, with the bits the float step gives it). gPlusK is g + k, summed by the caller.
// Vectors go in by reference, as a 256-bit one must not cross a call of a function built
// for the baseline; the taps come back in memory.
template <typename Float>
inline SvfTapsOf<Float> svfStep (const Float& g, const Float& gPlusK, const Float& a1, Float& s1, Float& s2,
                                 const Float& input) noexcept
{
    SvfTapsOf<Float> taps;
    taps.high = (input - gPlusK * s1 - s2) * a1;
    taps.band = s1 + g * taps.high;
    taps.low = s2 + g * taps.band;
    s1 = taps.band + g * taps.high;
    s2 = taps.low + g * taps.band;
    return taps;
}

inline SvfTaps svfStep (const SvfCoefficients& c, float& s1, float& s2, float input) noexcept
{
    return svfStep (c.g, c.g + c.k, c.a1, s1, s2, input);
}

// The tap a choice names (low unless isBand or isHigh, never both): for a float with
// bools, or lane by lane for a vector with lane masks.
template <typename Float, typename Choice>
inline void svfTap (const SvfTapsOf<Float>& taps, const Choice& isBand, const Choice& isHigh, Float& out) noexcept
{
    out = isHigh ? taps.high : (isBand ? taps.band : taps.low);
}

// One state-variable core of Channels channels: its coefficients (remembered with the
// inputs they came from) and a pair of integrators per channel.
template <int Channels>
class StateVariableCore
{
public:
    enum OutputTap
    {
        low = 0,
        band = 1,
        high = 2
    };

    // The coefficients for cutoff, Q and rate, computed unless they are the last ones.
    void setCoefficients (float cutoffHz, float q, double sampleRate) noexcept
    {
        if (computedFrom.matches (cutoffHz, q, sampleRate))
            return;
        take (SvfCoefficients::compute (cutoffHz, q, sampleRate));
        computedFrom.store (cutoffHz, q, sampleRate);
    }

    // Takes coefficients the caller computed for these inputs.
    void setCoefficients (float cutoffHz, float q, double sampleRate, const SvfCoefficients& computed) noexcept
    {
        take (computed);
        computedFrom.store (cutoffHz, q, sampleRate);
    }

    SvfTaps processSample (int channel, float input) noexcept
    {
        const auto index = (std::size_t) channel;
        return svfStep ({ g, a1, k }, integrator1[index], integrator2[index], input);
    }

    void resetState() noexcept
    {
        integrator1 = {};
        integrator2 = {};
    }

    static float tapValue (const SvfTaps& taps, int tap) noexcept
    {
        float value;
        svfTap (taps, tap == band, tap == high, value);
        return value;
    }

    float g = 0.0f;
    float a1 = 1.0f;
    float k = 1.0f;
    std::array<float, (std::size_t) Channels> integrator1 {};
    std::array<float, (std::size_t) Channels> integrator2 {};

private:
    void take (const SvfCoefficients& c) noexcept
    {
        g = c.g;
        a1 = c.a1;
        k = c.k;
    }

    SvfCoefficientInputs computedFrom;
};

// The two-channel core the notch, peak and all-pass paths and the tap switch run on;
// its owner gives the sample rate with every coefficient update.
using TwoChannelSvf = StateVariableCore<2>;

// The stage's main state-variable core: two channels with the core's own sample rate,
// cutoff and Q, and the output tap the stage has committed to.
class SVFCore : public StateVariableCore<2>
{
public:
    SVFCore() noexcept { updateCoefficients(); }

    using StateVariableCore<2>::setCoefficients;
    // Stores cutoff and Q and recomputes the coefficients at the core's sample rate.
    void setCoefficients (float newCutoffHz, float newQ) noexcept
    {
        cutoffHz = newCutoffHz;
        q = newQ;
        setCoefficients (cutoffHz, q, sampleRate);
    }
    // Stores cutoff and Q with their coefficients at the core's rate, computed by the caller.
    void setCoefficients (float newCutoffHz, float newQ, const SvfCoefficients& computed) noexcept
    {
        cutoffHz = newCutoffHz;
        q = newQ;
        setCoefficients (cutoffHz, q, sampleRate, computed);
    }
    // Recomputes the coefficients from the stored cutoff and Q.
    void updateCoefficients() noexcept
    {
        setCoefficients (cutoffHz, q, sampleRate, SvfCoefficients::compute (cutoffHz, q, sampleRate));
    }

    // Zeroes the integrators; a stage has one or two channels.
    void setNumChannels (int numChannels) noexcept
    {
        (void) numChannels;
        resetState();
    }

    double sampleRate = 44100.0;
    int outputTap = low;
    float cutoffHz = 1000.0f;
    float q = 0.70710678f;
};
