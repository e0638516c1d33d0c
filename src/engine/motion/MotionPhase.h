#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A motion layer's phase in fixed point: 2^64 positions make one cycle. A step is a whole
// number of positions, so steps add exactly and wrap by themselves: a phase moved n steps
// stands where n single steps leave it, however the steps were split into blocks, and the
// period is the rate's to within 2^-64 of a cycle per sample over any length of session
// (a float phase gained or lost up to half its last bit at every step).
struct MotionPhase
{
    using Step = std::uint64_t;

    std::uint64_t position = 0;

    // Positions per sample for each Hz at a sample rate (0 for a rate that is not finite and
    // positive).
    static double stepScale (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0 ? 0x1p64 / sampleRate : 0.0;
    }

    // One sample's step at a rate: rateHz x scale rounded to a whole position, at most a
    // quarter cycle. A rate that is not a positive number stands still.
    static Step stepAt (float rateHz, double scale) noexcept
    {
        const double positions = (double) rateHz * scale;
        if (! (positions > 0.0))
            return 0;
        return (Step) (std::int64_t) (std::min (positions, 0x1p62) + 0.5);
    }

    void advance (Step step) noexcept { position += step; }

    // The phase count steps on.
    MotionPhase advancedBy (Step step, std::uint64_t count) const noexcept { return { position + step * count }; }

    // The phase in cycles, in [0, 1): its top 24 bits, which a float holds exactly. It rises
    // with the position and falls only where the phase wraps.
    float cycles() const noexcept { return (float) (std::uint32_t) (position >> 40) * 0x1p-24f; }

    // How many times the phase wraps over count steps from here.
    std::uint64_t wrapsOver (Step step, std::uint64_t count) const noexcept
    {
        using Wide = unsigned __int128;
        return (std::uint64_t) (((Wide) position + (Wide) step * count) >> 64);
    }
};
