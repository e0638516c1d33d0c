#pragma once

#include <array>
#include <cstdint>

namespace kavrin::dsp
{
// Reconstructs the band-limited signal between the two central samples of a
// 96-sample window as a degree-31 polynomial in mu (mu = 0 on the sample 47
// steps back from the newest, mu = 1 one sample further back) and finds its
// largest magnitude on that interval. Results lag the input by 47 samples plus mu.
class CanonicalTruePeakObserver
{
public:
    static constexpr int kWindow = 96;
    static constexpr int kLatency = 47;
    static constexpr int kDegree = 31;
    static constexpr int kRefineSteps = 26;

    struct Step
    {
        double peak = 0.0;
        double position = 0.0; // stream position of the peak, in samples
        bool primed = false;   // the window held 96 real samples
    };

    void clear() noexcept;

    // Pushes one sample and evaluates the interval it completes.
    Step push (double x) noexcept;

    // Coarse search over mu = 0, 0.25, 0.5, 0.75, then ternary refinement.
    void searchBestMu (double& mu, double& peak) const noexcept;

    // Ternary search of |p| on [lower, upper].
    void refine (double lower, double upper, double& mu, double& peak) const noexcept;

    // p(mu) by Horner's rule, highest power first.
    double evaluate (double mu) const noexcept;

    std::int64_t getSamplesPushed() const noexcept { return samplesPushed; }

private:
    std::array<double, kWindow> history {};          // newest first
    std::array<double, kDegree + 1> coefficients {}; // highest power first
    std::int64_t samplesPushed = 0;
    int primingCount = 0;
};
} // namespace kavrin::dsp
