#pragma once

#include "engine/filters/FormantCore.h"
#include "engine/filters/SvfResponse.h"

#include <complex>
#include <cstdint>

// The analytic response of the filters the engine runs, evaluated on the message
// thread to draw the response graph instead of measuring the audio. Pure functions:
// no state, no allocation, no errors (an unusable input gives unity, 1 + 0j).
namespace FilterResponseModel
{
using Complex = std::complex<double>;

// One stage's settings as the model reads them. A default snapshot is a disabled
// Low Pass at 800 Hz.
struct StageResponseSnapshot
{
    std::int32_t filterType = 0;
    bool enabled = false;
    float frequencyHz = 800.0f;
    float resonance = 4.0f;
    float gainDb = 0.0f;
    float combFeedback = 0.0f;
    float combDamping = 0.0f;
    float formantVowel = 0.0f;
    float formantAmount = 0.0f;
    double sampleRate = 44100.0;
    float mixPercent = 100.0f;

    // True as soon as one field differs; floating-point fields compare as numbers, so
    // a field holding NaN makes a snapshot unequal even to itself (always redrawn).
    bool operator!= (const StageResponseSnapshot& other) const noexcept;
};

namespace detail
{
// The three outputs of the state-variable filter at one frequency.
struct RawSvfResponse
{
    Complex lowPass;
    Complex bandPass;
    Complex highPass;
};

// The bilinear (trapezoidal) state-variable filter the engine runs: g = tan(pi fc / fs),
// k = 1 / max(Q, 1e-9). The band-pass is not normalised (its peak is Q). Clamps nothing.
RawSvfResponse computeRawSvfResponse (float cutoffHz, float q, double sampleRate, double frequencyHz) noexcept;
// 1 + band-pass x (A - 1/A) / Q with A = 10^(gain / 40) and the band-pass at the widened
// Q x A: the full gain A^2 at the centre.
Complex computePeakComplexResponse (float centreHz, float q, float gainDb, double sampleRate,
                                    double frequencyHz) noexcept;
// low - band / Q + high: unit magnitude, phase only.
Complex computeAllPassComplexResponse (float cutoffHz, float q, double sampleRate, double frequencyHz) noexcept;
} // namespace detail

// The stage's response at a frequency: its filter type followed by the stage mix.
// Unity when the stage is disabled or the frequency or rate is not usable; settings
// outside their ranges are clamped as the engine clamps them.
Complex computeStageComplexResponse (const StageResponseSnapshot& snapshot, double frequencyHz) noexcept;

// A frequency as a point on the unit circle at a rate: its angle and e^(j angle).
struct UnitCirclePoint
{
    double omega = 0.0;
    Complex z { 1.0, 0.0 };
};
UnitCirclePoint unitCirclePoint (double frequencyHz, double sampleRate) noexcept;

// A response as the graph draws it: 20 log10 |H| in dB, at least -240 dB (|H| = 1e-12).
float levelDb (Complex response) noexcept;

// One stage's settings resolved once (clamps, coefficients, the moved formants), so
// that a curve of many points costs only the per-point arithmetic. responseAt gives,
// bit for bit, what computeStageComplexResponse gives at the point's frequency.
class PreparedStage
{
public:
    explicit PreparedStage (const StageResponseSnapshot& snapshot) noexcept;

    // The rate the points given to responseAt must be taken at.
    double getSampleRate() const noexcept { return sampleRate; }
    // Unity at every frequency: disabled, or a rate the model cannot use.
    bool isUnity() const noexcept { return kind == Kind::unity; }

    // The response at a point unitCirclePoint (f, getSampleRate()) of a usable f, and at
    // count such points given by their angles and e^(j angle) (the points' work overlaps).
    Complex responseAt (const UnitCirclePoint& point) const noexcept;
    void responsesAt (const double* omega, const Complex* z, int count, Complex* responses) const noexcept;

    // The state-variable filter's denominator and numerator terms at one cutoff and Q.
    using Svf = SvfResponse;

private:
    enum class Kind
    {
        unity,
        passThrough, // a type outside the list: 1 before the mix
        lowPass,
        bandPass,
        highPass,
        notch,
        lowShelf,
        highShelf,
        peak,
        comb,
        formant,
        allPass
    };

    // The response of the state-variable types (1 for the others), before the mix.
    Complex stateVariableAt (Complex z) const noexcept;

    Kind kind = Kind::unity;
    double sampleRate = 44100.0;
    double mix = 1.0;
    Svf svf;
    // Shelves: A^2 - 1; peak: A - 1/A.
    double factor = 0.0;
    // The stage Q the peak and the all-pass divide their band tap by.
    double q = 1.0;
    float combDelay = 0.0f, combFeedback = 0.0f, combDamping = 0.0f;
    FormantCore::ComplexResponseShape formant;
};
} // namespace FilterResponseModel
