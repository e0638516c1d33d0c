#pragma once

#include "analysis/KavrinAnalyzer.h"
#include "engine/PluginProcessor.h"
#include "presets/FactoryPresetRegistry.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

// Test signals, a render of a preset through the processor, and the measurements
// that show what a preset does to them: band levels against the dry signal, their
// movement over time, loudness, stereo correlation and the pitch of a sine.
namespace PresetCharacter
{
using Audio = juce::AudioBuffer<float>;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr float kCeiling = 0.94406086f;

inline int samplesFor (double seconds) { return (int) std::lround (seconds * kSampleRate); }

inline float gainForDb (double db) { return (float) std::pow (10.0, db / 20.0); }

//==============================================================================
// Signals (stereo, 48 kHz, seeded).

// Pink noise (-3 dB per octave from a few hertz up), independent in each channel,
// scaled to an exact RMS level.
inline Audio pinkNoise (double seconds, double rmsDb, juce::int64 seed)
{
    Audio audio (2, samplesFor (seconds));
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sumSquares = 0;
        auto* x = audio.getWritePointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            b6 = white * 0.115926;
            x[i] = (float) pink;
            sumSquares += pink * pink;
        }
        const auto scale = gainForDb (rmsDb) / std::sqrt (sumSquares / audio.getNumSamples());
        audio.applyGain (ch, 0, audio.getNumSamples(), (float) scale);
    }
    return audio;
}

// A drum-like program at 120 BPM: a pitched kick on every beat, a noisy snare on
// two and four, closed hats on the eighths, over a quiet noise bed. The loudest
// sample sits at peakDb.
inline Audio burstTrain (double seconds, double peakDb, juce::int64 seed)
{
    auto audio = pinkNoise (seconds, -40.0, seed);
    juce::Random random (seed + 1);
    const int beat = samplesFor (0.5);
    for (int start = 0; start < audio.getNumSamples(); start += beat / 2)
    {
        const int eighth = start / (beat / 2);
        const bool onBeat = eighth % 2 == 0;
        const bool snare = eighth % 4 == 2;
        double phase = 0.0;
        for (int i = 0; i < beat / 2 && start + i < audio.getNumSamples(); ++i)
        {
            const double t = i / kSampleRate;
            double s = 0.0;
            if (onBeat)
            {
                phase += juce::MathConstants<double>::twoPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / kSampleRate;
                s += 0.9 * std::sin (phase) * std::exp (-t / 0.18);
            }
            const double noise = random.nextDouble() * 2.0 - 1.0;
            s += ((snare ? 0.5 * std::exp (-t / 0.09) : 0.0) + 0.12 * std::exp (-t / 0.02)) * noise;
            for (int ch = 0; ch < 2; ++ch)
                audio.addSample (ch, start + i, (float) s);
        }
    }
    audio.applyGain (gainForDb (peakDb) / audio.getMagnitude (0, audio.getNumSamples()));
    return audio;
}

// The same sine in both channels.
inline Audio sine (double seconds, double hz, double peakDb)
{
    Audio audio (2, samplesFor (seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto s = gainForDb (peakDb)
                       * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / kSampleRate);
        audio.setSample (0, i, s);
        audio.setSample (1, i, s);
    }
    return audio;
}

//==============================================================================
// Rendering.

// A processor on a preset, in blocks of 512, optionally with the stereo sidechain
// bus on: a factory preset at 48 kHz, or any preset document at any rate.
struct PresetRender
{
    explicit PresetRender (const juce::String& key, bool sidechainBus = false)
        : PresetRender (FactoryPresetRegistry::getXmlForKey (key).value_or (juce::String()), key, kSampleRate,
                        sidechainBus)
    {
    }

    PresetRender (const juce::String& documentText, const juce::String& key, double sampleRate, bool sidechainBus)
    {
        loadResult = processor.getPresetManager().loadPreset (documentText, OrvanePresets::factory, key, {});

        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = sidechainBus ? juce::AudioChannelSet::stereo()
                                                          : juce::AudioChannelSet::disabled();
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, kBlockSize);
        processor.prepareToPlay (sampleRate, kBlockSize);
    }

    // The processed input; the sidechain input, when given, plays into the bus (and
    // silence after its end). afterBlock runs after every block with the index of
    // the block's first sample.
    Audio process (const Audio& input, const Audio* sidechain = nullptr,
                   const std::function<void (int)>& afterBlock = nullptr)
    {
        Audio output (2, input.getNumSamples());
        const int channels = processor.getTotalNumInputChannels();
        Audio block (juce::jmax (2, channels), kBlockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += kBlockSize)
        {
            const int n = juce::jmin (kBlockSize, input.getNumSamples() - start);
            block.setSize (block.getNumChannels(), n, false, false, true);
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            const int fed = sidechain != nullptr ? juce::jmin (n, sidechain->getNumSamples() - start) : 0;
            for (int ch = 2; ch < channels && fed > 0; ++ch)
                block.copyFrom (ch, 0, *sidechain, ch - 2, start, fed);
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
            if (afterBlock)
                afterBlock (start);
        }
        return output;
    }

    TheOrvaneAudioProcessor processor;
    int loadResult = -1;
};

//==============================================================================
// Measurements. "from" is the first sample measured: what comes before is pre-roll.

// Power spectra of both channels, frame by frame: Hann-windowed frames of
// 2^order samples overlapping by half, from "from" to the end.
struct Spectrogram
{
    Spectrogram (const Audio& audio, int from, int fftOrder)
        : order (fftOrder)
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> window ((size_t) n), work ((size_t) (2 * n));
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n));

        for (int ch = 0; ch < 2; ++ch)
            for (int start = from; start + n <= audio.getNumSamples(); start += n / 2)
            {
                const auto* x = audio.getReadPointer (ch, start);
                for (int i = 0; i < n; ++i)
                    work[(size_t) i] = window[(size_t) i] * x[i];
                std::fill (work.begin() + n, work.end(), 0.0f);
                fft.performRealOnlyForwardTransform (work.data(), true);
                std::vector<double> power ((size_t) (n / 2 + 1));
                for (size_t k = 0; k < power.size(); ++k)
                    power[k] = (double) work[2 * k] * work[2 * k] + (double) work[2 * k + 1] * work[2 * k + 1];
                frames[(size_t) ch].push_back (std::move (power));
            }
    }

    int numFrames() const { return (int) frames[0].size(); }

    // Power of the bins whose centres lie in [f1, f2) in one frame, of one channel
    // or both (-1).
    double band (int frame, double f1, double f2, int channel = -1) const
    {
        const double binHz = kSampleRate / (1 << order);
        const auto first = (size_t) juce::jmax (1.0, std::ceil (f1 / binHz));
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            if (channel < 0 || channel == ch)
                for (auto k = first; k < frames[(size_t) ch][(size_t) frame].size() && k * binHz < f2; ++k)
                    sum += frames[(size_t) ch][(size_t) frame][k];
        return sum;
    }

    double longTerm (double f1, double f2, int channel = -1) const
    {
        double sum = 0.0;
        for (int i = 0; i < numFrames(); ++i)
            sum += band (i, f1, f2, channel);
        return sum;
    }

    int order;
    std::array<std::vector<std::vector<double>>, 2> frames;
};

inline double toDb (double powerRatio) { return 10.0 * std::log10 (juce::jmax (powerRatio, 1.0e-30)); }

// Frames of 8192 samples resolve the lowest bands; frames of 4096 (about 23 a
// second) follow movement.
constexpr int kLongTermOrder = 13;
constexpr int kTrackOrder = 12;
constexpr double kTrackHopSeconds = (1 << (kTrackOrder - 1)) / kSampleRate;

// Level change of a band from the dry input to the output over the whole span, dB.
inline double bandChangeDb (const Spectrogram& in, const Spectrogram& out, double f1, double f2, int channel = -1)
{
    return toDb (out.longTerm (f1, f2, channel) / in.longTerm (f1, f2, channel));
}

// Gain of a band from input to output frame by frame, dB. Frame by frame the
// input's own fluctuation cancels, so the track shows what the filters do over time.
inline std::vector<double> bandGainTrack (const Spectrogram& in, const Spectrogram& out, double f1, double f2,
                                          int channel = -1)
{
    std::vector<double> track;
    for (int i = 0; i < juce::jmin (in.numFrames(), out.numFrames()); ++i)
        track.push_back (toDb (out.band (i, f1, f2, channel) / in.band (i, f1, f2, channel)));
    return track;
}

// Moving average over `width` values (centred, shortened at the ends).
inline std::vector<double> smooth (const std::vector<double>& track, int width)
{
    std::vector<double> result (track.size());
    const int half = width / 2;
    for (int i = 0; i < (int) track.size(); ++i)
    {
        const int a = juce::jmax (0, i - half), b = juce::jmin ((int) track.size() - 1, i + half);
        result[(size_t) i] = std::accumulate (track.begin() + a, track.begin() + b + 1, 0.0) / (b - a + 1);
    }
    return result;
}

inline double spanOf (const std::vector<double>& track)
{
    if (track.empty())
        return 0.0;
    const auto [lo, hi] = std::minmax_element (track.begin(), track.end());
    return *hi - *lo;
}

inline std::vector<double> difference (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

// How often a track swings through its middle, in cycles per second: one cycle is
// a rise above and a fall below the middle, with a dead band of a quarter of the
// track's span around it so that estimator noise does not count.
inline double swingRateHz (const std::vector<double>& track, double hopSeconds)
{
    if (track.size() < 2)
        return 0.0;
    const auto [lo, hi] = std::minmax_element (track.begin(), track.end());
    const double mid = 0.5 * (*lo + *hi), dead = 0.25 * (*hi - *lo);
    int state = 0, crossings = 0;
    for (auto v : track)
    {
        const int now = v > mid + dead ? 1 : (v < mid - dead ? -1 : state);
        if (state != 0 && now != state)
            ++crossings;
        state = now;
    }
    return 0.5 * crossings / (hopSeconds * (double) track.size());
}

inline double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    const auto n = (double) a.size();
    const double ma = std::accumulate (a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate (b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt (saa * sbb) : 1.0;
}

// Correlation of the left and right samples.
inline double channelCorrelation (const Audio& audio, int from)
{
    const auto n = (size_t) (audio.getNumSamples() - from);
    std::vector<double> l (n), r (n);
    for (size_t i = 0; i < n; ++i)
    {
        l[i] = audio.getSample (0, from + (int) i);
        r[i] = audio.getSample (1, from + (int) i);
    }
    return correlation (l, r);
}

// K-weighted loudness of both channels (mean squares summed over the channels), dB.
inline double loudnessDb (const Audio& audio, int from)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto filters = KavrinAnalyzer::makeKWeighting (kSampleRate);
        double channelSum = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto y = filters[1].process (filters[0].process (audio.getSample (ch, i)));
            if (i >= from)
                channelSum += (double) y * y;
        }
        sum += channelSum / (audio.getNumSamples() - from);
    }
    return -0.691 + toDb (sum);
}

inline bool allFinite (const Audio& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

// The pitch of a sine over time, from the spacing of its rising zero crossings
// (linearly interpolated), averaged over eight cycles; as cents against the median.
inline std::vector<double> pitchCents (const Audio& audio, int ch, int from)
{
    std::vector<double> crossings;
    const auto* x = audio.getReadPointer (ch);
    for (int i = from + 1; i < audio.getNumSamples(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back (i - 1 + x[i - 1] / (double) (x[i - 1] - x[i]));

    constexpr int cycles = 8;
    std::vector<double> hz;
    for (size_t i = cycles; i < crossings.size(); ++i)
        hz.push_back (cycles * kSampleRate / (crossings[i] - crossings[i - cycles]));
    if (hz.empty())
        return {};

    auto sorted = hz;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (auto& f : hz)
        f = 1200.0 * std::log2 (f / median);
    return hz;
}

inline double rootMeanSquare (const std::vector<double>& values)
{
    double sum = 0.0;
    for (auto v : values)
        sum += v * v;
    return values.empty() ? 0.0 : std::sqrt (sum / (double) values.size());
}
} // namespace PresetCharacter
