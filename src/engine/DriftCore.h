#pragma once

#include <array>
#include <vector>

// The delay kernel of Drift: one line per channel read at a fractional delay
// through a 16-tap Kaiser-windowed sinc, looked up from a table of 257 fractional
// positions and blended between neighbouring rows.
class DriftCore
{
public:
    static constexpr int kNumTaps = 16;
    static constexpr int kTableSteps = 256;
    static constexpr int kCentreTap = 7;
    // The read position keeps this many samples away from both ends of a line.
    static constexpr float kDelayMargin = 10.0f;

    struct DelayLine
    {
        std::vector<float> buffer;
        int writeIndex = 0;
    };

    using TableRow = std::array<float, kNumTaps>;

    // Discards the lines and builds numLines zeroed lines (at least one) of length samples.
    void allocate (int numLines, int length);

    // Zeroes every line and its write position.
    void clear() noexcept;

    // Fills interpolationTable: row r serves the fractional delay r / 256.
    void buildInterpolationTable() noexcept;

    // Reads line `line` at `delay` samples, then writes `input` and moves on one sample.
    float readAndWrite (int line, float delay, float input) noexcept;

    std::vector<DelayLine> lines;
    int lineLength = 0;
    std::array<TableRow, kTableSteps + 1> interpolationTable {};
};
