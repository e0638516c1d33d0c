#pragma once

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <cmath>

// The platform the recorded checksums hold on: x86-64 with glibc's maths library.
// Another processor or maths library may round tan, exp or sin in the last bit, so
// elsewhere the checksums are skipped and the recorded levels (level()) checked instead.
constexpr bool kChecksumPlatform =
#if defined(__x86_64__) && defined(__GLIBC__)
    true;
#else
    false;
#endif

// FNV-1a, 64 bit, over the bit patterns of rendered floats: tests record it to pin
// output that must stay bit-identical. It also keeps the level of what it took.
class OutputHash
{
public:
    void add (const float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            squares += (double) samples[i] * (double) samples[i];
            ++samplesTaken;
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                value ^= (bits >> (8 * b)) & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }

    // The RMS level of every sample taken, in dBFS (-200 for silence).
    double levelDb() const noexcept
    {
        const double rms = samplesTaken > 0 ? std::sqrt (squares / (double) samplesTaken) : 0.0;
        return rms > 0.0 ? std::max (-200.0, 20.0 * std::log10 (rms)) : -200.0;
    }

    std::uint64_t value = 0xcbf29ce484222325ull;

private:
    double squares = 0.0;
    std::int64_t samplesTaken = 0;
};
