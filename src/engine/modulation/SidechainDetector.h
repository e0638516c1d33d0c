#pragma once

// Turns the level of a control signal (the main input or the sidechain input)
// into an envelope in [0, 1] per sample: a threshold gate with 2 dB of
// hysteresis, then a one-pole follower with separate attack and release.
class SidechainDetector
{
public:
    enum InputSource
    {
        internalInput = 0,
        externalInput = 1
    };

    SidechainDetector() = default;

    void prepare (double newSampleRate) noexcept;

    // Recomputes both coefficients when either time changed (a NaN always counts as changed).
    void setTimes (float newAttackMs, float newReleaseMs) noexcept;

    // One detection pass over min(numSamples, envelopeSize) samples. Channel
    // pointers may be absent (null or no channels); a missing sidechain counts as silence.
    void process (const float* const* mainChannels, int numMainChannels, int mainLength,
                  const float* const* sidechainChannels, int numSidechainChannels, int sidechainLength, int inputSource,
                  float levelDb, float thresholdDb, int numSamples, float* envelopeOut, int envelopeSize) noexcept;

    void reset() noexcept;

    // exp(-1 / (max(t x 0.001, 0.0001) x sampleRate)), in double precision.
    static float coefficientFor (float timeMs, double sampleRate) noexcept;

    double sampleRate = 48000.0;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f;
    bool gateOpen = false;

    // The last times handed over by the block, re-applied by prepare.
    float lastRequestedAttackMs = 10.0f;
    float lastRequestedReleaseMs = 100.0f;

private:
    // A level or threshold in dB as a gain, kept for the last dB (compared by its bits),
    // which mostly holds from block to block.
    struct KeptGain
    {
        float db = 0.0f;
        float gain = 1.0f;
        float of (float newDb) noexcept;
    };
    KeptGain levelGain, thresholdGain;
};
