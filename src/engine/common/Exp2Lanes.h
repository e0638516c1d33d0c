#pragma once

// 2^x of many floats with the C library's own bits (those of std::exp2 on a float), for
// the modulation's powers of two that move every sample: the channel factors of a moving
// stereo skew and Motion 2's factor on Motion 1's rate; and 10^x the same way, for the
// amplitudes of moving gains.
//
// Each power is computed in double precision, in vector lanes, to within 2^-40 of the
// exact power, and taken where every value within 2^-31 of it (relative) rounds to the
// same float: the library computes its float power in double to within 2^-33 of the exact
// one before rounding it (the single-precision exp2 of the GNU C library and of the
// routines it shares with others: 1.69 x 2^-34), so its rounding lands on that float
// too. The rare value this close to the middle of two floats (about one in fifty), and
// any input beyond +-64 or not finite, is handed to the library itself. A test compares
// the bits with the library's over the inputs the engine can give.
namespace Exp2Lanes
{
// y[i] = std::exp2 (x[i]) for i in [0, count); y may be x. In 256-bit lanes where the
// processor has them (VectorDispatch), else in 128-bit ones.
void many (const float* x, float* y, int count) noexcept;

// up[i] = std::exp2 (x[i]) and down[i] = std::exp2 (-x[i]) the same way, for the two channel
// factors of a moving stereo skew; where the processor has 512-bit lanes the two powers of
// each value share one evaluation of the series. x must not overlap up or down.
void pairs (const float* x, float* up, float* down, int count) noexcept;

// y[i] = std::pow (10.0f, x[i]) the same way, for the amplitudes of gains that move
// (10^(dB / 40)): the library's 10^x is within 2^-31 before its rounding for |x| up to
// 0.6, and the lanes take a margin of 2^-29 (about one in twenty is left to the library);
// beyond 0.625 the library answers every value.
void tenToThe (const float* x, float* y, int count) noexcept;
} // namespace Exp2Lanes
