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

    // Reads line `line` at `delay` samples, then writes `input` and moves on one sample.
    float readAndWrite (int line, float delay, float input) noexcept;

    // Writes count samples of each of numChannels channels into their lines (at most
    // every line), as readAndWrite would, without reading.
    void writeBlock (const float* const* channels, int numChannels, int count) noexcept;

    // readAndWrite on lines 0 and 1 (both must exist) with the two reads interleaved.
    void readAndWriteTwo (float delay0, float delay1, float input0, float input1, float& output0,
                          float& output1) noexcept;

    // readAndWriteTwo on count samples in turn (delays, inputs and outputs one per sample),
    // the same bits; the read positions of several samples are worked out together.
    void readAndWriteTwo (const float* delays0, const float* delays1, const float* inputs0, const float* inputs1,
                          float* outputs0, float* outputs1, int count) noexcept;

    std::vector<DelayLine> lines;
    int lineLength = 0;
    // The 16 products are summed in four interleaved partial sums, which run side by
    // side; set, they are added one after another in tap order (reference renders).
    bool chainedSums = false;
    // Row r serves the fractional delay r / 256. The same for every instance, so built
    // once per process.
    using Table = std::array<TableRow, kTableSteps + 1>;
    static const Table interpolationTable;

private:
    // Where a read starts (the newest tap) and the tap weights for its fractional delay.
    struct ReadPosition
    {
        int index = 0;
        float coefficients[kNumTaps];
    };

    // The whole samples of a delay held in the line's range and the blend between two
    // table rows for its fraction.
    struct DelaySplit
    {
        int whole = 0;
        int row = 0;
        float t = 0.0f;
    };

    DelaySplit splitDelay (float delay) const noexcept;
    int startIndex (const DelayLine& line, int whole) const noexcept;
    ReadPosition readPosition (const DelayLine& line, float delay) const noexcept;

    float sumTaps (const DelayLine& line, const ReadPosition& position) const noexcept;
    // The weighted sum of the taps newest[0], newest[-1], ... newest[-15].
    float weightedSum (const float* coefficients, const float* newest) const noexcept;
    void write (DelayLine& line, float input) noexcept;
};
