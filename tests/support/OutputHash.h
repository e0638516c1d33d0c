#pragma once

#include <cstdint>
#include <cstring>

// FNV-1a, 64 bit, over the bit patterns of rendered floats: tests record it to pin
// output that must stay bit-identical.
class OutputHash
{
public:
    void add (const float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                value ^= (bits >> (8 * b)) & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }

    std::uint64_t value = 0xcbf29ce484222325ull;
};
