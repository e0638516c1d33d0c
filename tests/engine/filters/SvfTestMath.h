#pragma once

#include <cmath>
#include <complex>
#include <vector>

// Reference responses of the trapezoidal state-variable filter and a DFT probe
// for measured impulse responses.
namespace SvfTestMath
{
constexpr double kPi = 3.14159265358979323846;

// Laplace variable of the prewarped analog prototype that the trapezoidal
// filter maps exactly onto frequency f.
inline std::complex<double> prototypeS (double f, double cutoff, double fs)
{
    return { 0.0, std::tan (kPi * f / fs) / std::tan (kPi * cutoff / fs) };
}

struct Prototype
{
    std::complex<double> low, band, high, denominator;
};

inline Prototype prototype (double f, double cutoff, double fs, double q)
{
    const auto s = prototypeS (f, cutoff, fs);
    const auto d = s * s + s / q + 1.0;
    return { 1.0 / d, s / d, s * s / d, d };
}

inline double db (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }

// Magnitude in dB of an impulse response at frequency f, relative to the impulse height.
inline double measuredDb (const std::vector<float>& response, double f, double fs, double impulse)
{
    std::complex<double> sum;
    for (size_t n = 0; n < response.size(); ++n)
        sum += (double) response[n] * std::polar (1.0, -2.0 * kPi * f / fs * (double) n);
    return db (sum / impulse);
}
} // namespace SvfTestMath
