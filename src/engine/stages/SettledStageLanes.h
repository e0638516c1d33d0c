#pragma once

// The filter steps, saturation and mix of several settled stages in series, run side by
// side: every stage is one vector lane per channel, and each step of the loop advances
// every stage by one sample of its own input. The stages form a pipeline a few samples
// deep per stage (a stage's input is the stage before's output of a few steps earlier),
// filled and drained at the block's edges, so that each stage takes the same samples in
// the same order and computes on them what its own settled road computes: the same
// operations in the same order, the same bits. What a lane saves is the wait: one
// stage's filter recurrence no longer runs alone.
class SettledStageLanes
{
public:
    static constexpr int kMaxStages = 8;

    // One stage of a settled block: its coefficients by channel, its core's integrators
    // (read at the start, written at the end), and what follows the core's step.
    struct Stage
    {
        // What the stage outputs from its core's taps and driven input d.
        enum Output
        {
            tap,     // the tap (a shelf: d + shelfFactor x tap)
            notch,   // low + high
            allPass, // low - band / q + high
            peak     // d + peakScale x band / q
        };

        float g[2] { 0.0f, 0.0f };
        float gPlusK[2] { 1.0f, 1.0f };
        float a1[2] { 1.0f, 1.0f };
        float* integrator1 = nullptr;
        float* integrator2 = nullptr;

        Output output = tap;
        int tapIndex = 0; // SVFCore's low, band or high
        bool shelf = false;
        float shelfFactor = 0.0f;
        float peakScale = 1.0f; // amplitude - 1 / amplitude
        float q = 1.0f;
        float drive = 1.0f;
        float mix = 1.0f;
        bool mixOff = false;
        bool mixFull = true;
    };

    // Whether the lanes run on this processor: only in 256-bit lanes. In 128-bit lanes
    // the saturation's doubles go two to a vector, and the lanes measured slower than
    // the stages' own settled roads. The saturation takes a fused form of the engine's
    // tanh with the same float results, and where the processor has 512-bit lanes it
    // takes them (eight doubles to a vector).
    static bool available() noexcept;

    // The saturation every lane's output goes through, in the widest lanes that run, over
    // the first count values of x rounded down to a multiple of 8 (y may be x): where a
    // test can hold it to EngineApproximations::tanh for every float. Only where
    // available() says so.
    static void saturate (const float* x, float* y, int count) noexcept;

    // Runs count stages (up to kMaxStages) in series over the block, in place on the
    // first one or two channels; only where available() says so.
    static void run (const Stage* stages, int count, float* const* channels, int numChannels, int numSamples) noexcept;
};
