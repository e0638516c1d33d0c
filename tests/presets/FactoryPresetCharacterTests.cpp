/*
 * Renders presets over generated test signals, reduces the result to one figure per table row and
 * checks that figure against the row's bounds. The parameterised test walks kClaims for its
 * preset, and PresetUnderTest makes each render the first time a measure asks for it, then shares
 * it between the measures that need it. Rendered does the same for the spectrograms of one input
 * and output pair. The pink noise render also fills the load result and the Motion 1 tracks, so it
 * must exist before those are read. A separate test compares the external sidechain preset sample
 * for sample with a reference.
 */
#include "presets/PresetCharacterSupport.h"

#include "params/OrvaneParamIDs.h"
#include "support/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

// Every factory preset rendered through the processor over seeded signals, each
// held to what its description claims. The thresholds sit in one table below;
// each was chosen from the measured figure with a margin (set
// ORVANE_PRESET_FIGURES=1 to print every figure next to its bounds).
namespace
{
using namespace PresetCharacter;

// The numeric order is used: describe() indexes its name list with it, so an entry inserted here
// needs its name at the same place there. A new entry also needs a case in measure(), and one in
// needsMotionRender() if it follows pink noise over time.
enum class Measure
{
    unchanged,        // largest sample difference from the dry pink noise
    bandChange,       // level change of band a against the dry pink noise, dB
    loudnessChange,   // K-weighted loudness change against the dry pink noise, dB
    reshaping,        // how far the octave bands 63 Hz to 16 kHz move from the overall level change,
                      // frame by frame (mean absolute deviation), dB
    movement,         // span of band a's gain over six seconds of pink noise, dB
    swingRate,        // how often band a's gain swings through its middle, Hz
    opposition,       // correlation of the gain tracks of bands a and b
    stereoMovement,   // span of band a's left-minus-right gain, dB
    levelResponse,    // band a's change on loud drums minus its change on quiet drums, dB
    sidechainPush,    // band a with an external sidechain of drums against without, dB
    pitchWobble,      // RMS pitch deviation of a 1 kHz sine, cents
    pitchSpan,        // peak-to-peak pitch deviation of it, cents
    sineCorrelation,  // left/right correlation of the processed sine (same in both inputs)
    motion1RateRatio, // highest over lowest Motion 1 rate in effect of stage a.lo
    motion1DepthSpan, // span of the Motion 1 depth factor of stage a.lo
};

// Edges in Hz. Both zero means the claim does not use the band, and describe() takes hi above zero
// as the sign of a real one. The two Motion 1 measures reuse lo as a stage number counted from 1
// and leave hi at zero.
struct Band
{
    double lo = 0.0, hi = 0.0;
};

// One row of the table. The key must equal the preset's key exactly, because a row is only
// measured when the two strings match. Both bounds are inclusive, in the unit of the measure, and
// a preset may have several rows.
struct Claim
{
    const char* key;
    Measure measure;
    Band a;
    Band b;
    double min;
    double max;
};

// Leaves one side of a range open: any number passes that side. A NaN figure still fails, since
// both comparisons with it are false.
constexpr double kAny = std::numeric_limits<double>::infinity();

// clang-format off
const std::vector<Claim> kClaims {
    { "Init", Measure::unchanged, {}, {}, -kAny, 0.0 },

    // Mix & Master: the named bands move the right way; loudness stays comparable.
    { "Clear Path", Measure::bandChange, { 200, 500 }, {}, -kAny, -2.0 },
    { "Clear Path", Measure::bandChange, { 2500, 4000 }, {}, -kAny, -1.5 },
    { "Clear Path", Measure::bandChange, { 8000, 12000 }, {}, 0.2, kAny },
    { "Clear Path", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Low Gravity", Measure::bandChange, { 50, 100 }, {}, 1.3, kAny },
    { "Low Gravity", Measure::bandChange, { 250, 400 }, {}, -kAny, -2.0 },
    { "Low Gravity", Measure::bandChange, { 5000, 10000 }, {}, 0.0, kAny },
    { "Low Gravity", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Open Air", Measure::bandChange, { 5, 25 }, {}, -kAny, -8.0 },
    { "Open Air", Measure::bandChange, { 250, 600 }, {}, -kAny, -1.2 },
    { "Open Air", Measure::bandChange, { 10000, 20000 }, {}, 1.8, kAny },
    { "Open Air", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Quiet Presence", Measure::bandChange, { 1000, 4000 }, {}, 0.8, 4.0 },
    { "Quiet Presence", Measure::bandChange, { 150, 300 }, {}, -kAny, -1.0 },
    { "Quiet Presence", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Warm Frame", Measure::bandChange, { 60, 150 }, {}, 1.2, kAny },
    { "Warm Frame", Measure::bandChange, { 400, 700 }, {}, -kAny, -2.0 },
    { "Warm Frame", Measure::bandChange, { 10000, 16000 }, {}, -kAny, -1.4 },
    { "Warm Frame", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Soft Exchange", Measure::movement, { 250, 600 }, {}, 3.0, kAny },
    { "Soft Exchange", Measure::movement, { 2000, 5000 }, {}, 3.0, kAny },
    { "Soft Exchange", Measure::opposition, { 250, 600 }, { 2000, 5000 }, -kAny, -0.8 },
    { "Soft Exchange", Measure::swingRate, { 2000, 5000 }, {}, -kAny, 0.25 },
    { "Soft Exchange", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Still Light", Measure::movement, { 60, 200 }, {}, -kAny, 0.5 },
    { "Still Light", Measure::movement, { 6000, 16000 }, {}, 0.6, kAny },
    { "Still Light", Measure::swingRate, { 6000, 16000 }, {}, -kAny, 0.25 },
    { "Still Light", Measure::loudnessChange, {}, {}, -3.0, 3.0 },
    { "Countercurrent", Measure::movement, { 2000, 5000 }, {}, 1.5, 6.0 },
    { "Countercurrent", Measure::loudnessChange, {}, {}, -3.0, 3.0 },

    // Motion: the spectrum moves, at the rate the description implies.
    { "Full Light", Measure::movement, { 6000, 12000 }, {}, 4.0, kAny },
    { "Full Light", Measure::movement, { 60, 200 }, {}, -kAny, 0.5 },
    { "Full Light", Measure::swingRate, { 6000, 12000 }, {}, 0.1, 1.0 },
    { "Passing Light", Measure::movement, { 100, 300 }, {}, 12.0, kAny },
    { "Passing Light", Measure::movement, { 6000, 16000 }, {}, 2.0, kAny },
    { "Magnetic Push-Pull", Measure::movement, { 300, 800 }, {}, 3.5, kAny },
    { "Magnetic Push-Pull", Measure::movement, { 2000, 5000 }, {}, 3.5, kAny },
    { "Magnetic Push-Pull", Measure::opposition, { 300, 800 }, { 2000, 5000 }, -kAny, -0.8 },
    { "Orbit Array", Measure::movement, { 180, 350 }, {}, 4.0, kAny },
    { "Orbit Array", Measure::movement, { 700, 1400 }, {}, 4.0, kAny },
    { "Orbit Array", Measure::movement, { 3000, 5000 }, {}, 4.0, kAny },
    { "Orbit Array", Measure::movement, { 10000, 16000 }, {}, 2.5, kAny },
    { "Phase Garden", Measure::movement, { 500, 2000 }, {}, 1.6, kAny },
    { "Rubber Clock", Measure::movement, { 800, 2000 }, {}, 2.5, kAny },
    { "Rubber Clock", Measure::motion1RateRatio, { 2, 0 }, {}, 4.0, kAny },
    { "Rubber Clock", Measure::motion1DepthSpan, { 3, 0 }, {}, 1.0, kAny },
    { "Signal Scanner", Measure::movement, { 1000, 2000 }, {}, 8.0, kAny },
    { "Signal Scanner", Measure::movement, { 4000, 8000 }, {}, 4.0, kAny },
    { "Slow Bloom", Measure::movement, { 3000, 6000 }, {}, 2.5, kAny },
    { "Slow Bloom", Measure::swingRate, { 3000, 6000 }, {}, -kAny, 0.15 },
    { "Stereo Fracture", Measure::stereoMovement, { 300, 600 }, {}, 2.5, kAny },
    { "Stereo Fracture", Measure::stereoMovement, { 2000, 3500 }, {}, 2.0, kAny },
    { "Stereo Helix", Measure::stereoMovement, { 250, 500 }, {}, 1.0, kAny },
    { "Stereo Helix", Measure::stereoMovement, { 1200, 2500 }, {}, 1.4, kAny },
    { "Stereo Helix", Measure::stereoMovement, { 6000, 12000 }, {}, 3.5, kAny },
    { "Vowel Current", Measure::movement, { 250, 700 }, {}, 2.0, kAny },
    { "Vowel Current", Measure::movement, { 1500, 3000 }, {}, 1.5, kAny },
    { "Vowel Current", Measure::swingRate, { 1500, 3000 }, {}, -kAny, 0.2 },

    // Sidechain: louder program moves the named bands further; External Push only with a sidechain.
    { "Breathing Focus - Internal", Measure::levelResponse, { 8000, 14000 }, {}, 1.4, kAny },
    { "Program Chase", Measure::levelResponse, { 50, 150 }, {}, -kAny, -1.5 },
    { "Program Chase", Measure::levelResponse, { 8000, 14000 }, {}, 1.5, kAny },
    { "Steady Hand", Measure::levelResponse, { 50, 150 }, {}, -kAny, -0.8 },
    { "Steady Hand", Measure::levelResponse, { 2000, 4000 }, {}, -kAny, -1.0 },
    { "External Push (SC)", Measure::sidechainPush, { 50, 150 }, {}, -kAny, -1.2 },
    { "External Push (SC)", Measure::sidechainPush, { 2000, 4000 }, {}, 1.2, kAny },

    // Drift: the pitch of a sine wobbles; the stereo image stays centred or widens.
    { "Parallel Lines", Measure::pitchWobble, {}, {}, 0.3, kAny },
    { "Parallel Lines", Measure::pitchSpan, {}, {}, -kAny, 6.0 },
    { "Parallel Lines", Measure::sineCorrelation, {}, {}, -kAny, 0.85 },
    { "Soft Machine", Measure::pitchWobble, {}, {}, 1.0, kAny },
    { "Soft Machine", Measure::sineCorrelation, {}, {}, 0.999, kAny },
    { "Warped Memory", Measure::pitchWobble, {}, {}, 3.0, kAny },
    { "Warped Memory", Measure::sineCorrelation, {}, {}, 0.95, 0.9995 },
    { "Warped Memory", Measure::bandChange, { 8000, 16000 }, {}, -kAny, -3.0 },

    // Sound Design: large, deliberate changes (finite and under the ceiling for all).
    { "Broken Transmission", Measure::reshaping, {}, {}, 5.0, kAny },
    { "Broken Transmission", Measure::pitchSpan, {}, {}, 50.0, kAny },
    { "Event Horizon", Measure::reshaping, {}, {}, 5.0, kAny },
    { "Event Horizon", Measure::movement, { 3000, 6000 }, {}, 20.0, kAny },
    { "Program Destroyer", Measure::reshaping, {}, {}, 5.0, kAny },
    { "Program Destroyer", Measure::levelResponse, { 100, 300 }, {}, -kAny, -6.0 },
    { "Spectral Guillotine", Measure::reshaping, {}, {}, 5.0, kAny },
    { "Spectral Guillotine", Measure::movement, { 100, 400 }, {}, 12.0, kAny },
    { "Spectral Guillotine", Measure::swingRate, { 100, 400 }, {}, 0.6, kAny },
};
// clang-format on

constexpr double kPreRollSeconds = 0.5;
// Signal length after the pre-roll when nothing slow has to be followed, so such a render lasts
// 2.5 s in total.
constexpr double kStaticSeconds = 2.0;
// Long enough for slow modulation to show: a swing at 0.25 Hz takes 4 s per cycle and so completes
// one and a half.
constexpr double kMotionSeconds = 6.0;
constexpr double kSineSeconds = 3.0;
constexpr int kSmoothing = 5; // gain-track values averaged, about 0.2 s

// Picks the measures that need the long pink noise render. A time-based measure left out of this
// list would be taken over two seconds instead of six, unless another claim of the same preset
// asks for the long one.
bool needsMotionRender (Measure m)
{
    return m == Measure::movement || m == Measure::swingRate || m == Measure::opposition || m == Measure::stereoMovement
           || m == Measure::motion1RateRatio || m == Measure::motion1DepthSpan;
}

// One input with its processed output, plus spectrograms at two resolutions: one for the long-term
// band levels, one for gain tracks over time. The audio must stay as it is after the first
// measurement, because cached spectrograms are not rebuilt.
struct Rendered
{
    Audio in, out;
    // Empty until first asked for, so a render used only for pitch or correlation never pays for a
    // spectrogram.
    std::optional<Spectrogram> inLong, outLong, inTrack, outTrack;

    Rendered (Audio input, Audio output)
        : in (std::move (input))
        , out (std::move (output))
    {
    }

    const Spectrogram& longIn() { return lazy (inLong, in, kLongTermOrder); }
    const Spectrogram& longOut() { return lazy (outLong, out, kLongTermOrder); }
    const Spectrogram& trackIn() { return lazy (inTrack, in, kTrackOrder); }
    const Spectrogram& trackOut() { return lazy (outTrack, out, kTrackOrder); }

    double change (Band band) { return bandChangeDb (longIn(), longOut(), band.lo, band.hi); }
    // Gain of the output over the input in the band, frame by frame, then smoothed so that short
    // fluctuations of the noise do not count as movement. Stereo movement asks for channels 0 and
    // 1 separately; the other measures keep the default.
    std::vector<double> track (Band band, int channel = -1)
    {
        return smooth (bandGainTrack (trackIn(), trackOut(), band.lo, band.hi, channel), kSmoothing);
    }

private:
    // Builds the spectrogram on the first call and afterwards returns the stored one without
    // looking at audio or order. Each optional must therefore always be passed with the same pair,
    // as the four accessors above do.
    static const Spectrogram& lazy (std::optional<Spectrogram>& s, const Audio& audio, int order)
    {
        if (! s)
            s.emplace (audio, samplesFor (kPreRollSeconds), order);
        return *s;
    }
};

// The renders one preset's claims need, each made once.
class PresetUnderTest
{
public:
    explicit PresetUnderTest (const juce::String& keyToUse)
        : key (keyToUse)
    {
    }

    // All pink noise measures of a preset share this render, so one motion claim lengthens it for
    // the others too. Clear Path has none and gets 2.5 s; Soft Exchange has movement claims, so
    // its loudness change is also taken over the 6.5 s render.
    Rendered& pink()
    {
        if (! pinkRender)
        {
            bool motion = false;
            for (const auto& claim : kClaims)
                motion = motion || (key == claim.key && needsMotionRender (claim.measure));

            auto input = pinkNoise (kPreRollSeconds + (motion ? kMotionSeconds : kStaticSeconds), -18.0, 1801);
            PresetRender render (key);
            loadResult = render.loadResult;
            // Has to be set before process(), because the callback below reads the live states
            // while the render is running.
            ProcessorProbe (render.processor).chain.stageLiveStatesWanted = true;
            auto output = render.process (
                input, nullptr,
                [&] (int)
                {
                    // Each call appends one value per stage, so rates[s] and depths[s] become
                    // tracks over time for the stage with zero-based index s.
                    for (size_t s = 0; s < rates.size(); ++s)
                    {
                        const auto& live = ProcessorProbe (render.processor).chain.stageLiveStates[s];
                        rates[s].push_back (live.motion1RateHz.load());
                        depths[s].push_back (live.motion1DepthFactor.load());
                    }
                });
            // Stored last: once pinkRender holds a value, the load result and the stage tracks are
            // filled as well. The input can be moved here because the processing that read it has
            // finished.
            pinkRender.emplace (std::move (input), std::move (output));
        }
        return *pinkRender;
    }

    // The two renders use the same burst pattern 24 dB apart, so a difference between them comes
    // from level alone. Each gets its own PresetRender, so no processor state carries over from
    // one level to the other.
    Rendered& drums (bool loud)
    {
        auto& slot = loud ? loudDrums : quietDrums;
        if (! slot)
        {
            auto input = burstTrain (kPreRollSeconds + kStaticSeconds, loud ? -6.0 : -30.0, 2207);
            slot.emplace (input, PresetRender (key).process (input));
        }
        return *slot;
    }

    Rendered& sineRender()
    {
        if (! sineOut)
        {
            auto input = sine (kPreRollSeconds + kSineSeconds, 1000.0, -12.0);
            sineOut.emplace (input, PresetRender (key).process (input));
        }
        return *sineOut;
    }

    // Pink noise with the external sidechain fed with drums, and the same without.
    std::pair<Rendered*, Rendered*> externalSidechain()
    {
        // Checking one slot is enough, as both are filled together.
        if (! withSidechain)
        {
            auto input = pinkNoise (kPreRollSeconds + kStaticSeconds, -18.0, 1801);
            const auto sidechain = burstTrain (kPreRollSeconds + kStaticSeconds, -6.0, 2207);
            withSidechain.emplace (input, PresetRender (key, true).process (input, &sidechain));
            // A new buffer's samples are not initialised, so clear() is what makes this silence.
            Audio silence (2, input.getNumSamples());
            silence.clear();
            // The comparison render also has the sidechain bus, fed with silence, so the two
            // differ only in the sidechain signal and not in the bus layout.
            withoutSidechain.emplace (input, PresetRender (key, true).process (input, &silence));
        }
        // The pointers lead into this object's own slots and are valid only as long as it lives.
        return { &*withSidechain, &*withoutSidechain };
    }

    // Turns a claim into a single figure in the unit of its measure, making whatever renders it
    // needs on the way. The bounds of the claim are not read here; comparing is left to the
    // caller.
    double measure (const Claim& c)
    {
        switch (c.measure)
        {
            // Covers both channels from the first sample, pre-roll included. With an upper bound
            // of 0.0, as for Init, a single differing sample is enough to fail.
            case Measure::unchanged:
            {
                auto& r = pink();
                double largest = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < r.in.getNumSamples(); ++i)
                        largest = juce::jmax (largest,
                                              (double) std::abs (r.out.getSample (ch, i) - r.in.getSample (ch, i)));
                return largest;
            }
            case Measure::bandChange: return pink().change (c.a);
            case Measure::loudnessChange:
                return loudnessDb (pink().out, samplesFor (kPreRollSeconds))
                       - loudnessDb (pink().in, samplesFor (kPreRollSeconds));
            case Measure::reshaping:
            {
                // Gains of all bands and frames go into one pool, and the result is their average
                // distance from the pool's mean. A plain volume change of 3 dB gives 0, while half
                // the values at +6 dB and half at -6 dB give 6. Each band reaches half an octave
                // to either side of its centre: 63 Hz covers about 44.5 to 89.1 Hz.
                std::vector<double> gains;
                for (double f = 63.0; f <= 16000.0; f *= 2.0)
                    for (auto g : pink().track ({ f / std::sqrt (2.0), f * std::sqrt (2.0) }))
                        gains.push_back (g);
                const auto mean = std::accumulate (gains.begin(), gains.end(), 0.0) / (double) gains.size();
                double deviation = 0.0;
                for (auto g : gains)
                    deviation += std::abs (g - mean);
                return deviation / (double) gains.size();
            }
            case Measure::movement: return spanOf (pink().track (c.a));
            case Measure::swingRate: return swingRateHz (pink().track (c.a), kTrackHopSeconds);
            // Close to -1 when one band rises while the other falls, which is why the push-pull
            // claims set an upper bound of -0.8 and no lower one.
            case Measure::opposition: return correlation (pink().track (c.a), pink().track (c.b));
            // The channels are subtracted before the span is taken, so a swing common to left and
            // right cancels and only movement between the sides remains.
            case Measure::stereoMovement: return spanOf (difference (pink().track (c.a, 0), pink().track (c.a, 1)));
            // A fixed tone curve changes both levels alike and gives 0. A band changed by -4 dB on
            // loud drums and -1 dB on quiet ones gives -3, which meets Program Chase's upper bound
            // of -1.5 for the lows.
            case Measure::levelResponse: return drums (true).change (c.a) - drums (false).change (c.a);
            case Measure::sidechainPush:
            {
                auto [with, without] = externalSidechain();
                // Both sides are outputs, with the silent-sidechain render as the reference. The
                // preset's constant colouring drops out, and a negative figure means the drums
                // push the band down.
                return bandChangeDb (without->longOut(), with->longOut(), c.a.lo, c.a.hi);
            }
            // Pitch is read from the first channel only; what differs between the channels is left
            // to the sine correlation.
            case Measure::pitchWobble:
                return rootMeanSquare (pitchCents (sineRender().out, 0, samplesFor (kPreRollSeconds)));
            case Measure::pitchSpan: return spanOf (pitchCents (sineRender().out, 0, samplesFor (kPreRollSeconds)));
            case Measure::sineCorrelation: return channelCorrelation (sineRender().out, samplesFor (kPreRollSeconds));
            case Measure::motion1RateRatio:
            case Measure::motion1DepthSpan:
            {
                // Called for its side effect: the render fills rates and depths, which are empty
                // before it.
                pink();
                // Stages count from 1 in the table, so Rubber Clock's { 2, 0 } reads rates[1].
                // Here lo must lie between 1 and 8, the size of the arrays.
                const auto& values = (c.measure == Measure::motion1RateRatio ? rates : depths)[(size_t) c.a.lo - 1];
                const auto [lo, hi] = std::minmax_element (values.begin(), values.end());
                // Rates between 0.5 and 2 Hz give a ratio of 4, just enough for Rubber Clock's
                // lower bound. The ratio needs a lowest rate above zero; the depth span does not.
                return c.measure == Measure::motion1RateRatio ? *hi / *lo : *hi - *lo;
            }
        }
        return 0.0;
    }

    // Every output rendered so far.
    std::vector<const Audio*> outputs() const
    {
        // Lists only the slots that hold a render, so it has to be called after the claims have
        // been measured. The pointers belong to this object.
        std::vector<const Audio*> result;
        for (auto* r : { &pinkRender, &loudDrums, &quietDrums, &sineOut, &withSidechain, &withoutSidechain })
            if (*r)
                result.push_back (&(*r)->out);
        return result;
    }

    juce::String key;
    // Stays at -1 until pink() has run; the test expects 0 after that.
    int loadResult = -1;

private:
    std::optional<Rendered> pinkRender, loudDrums, quietDrums, sineOut, withSidechain, withoutSidechain;
    // Indexed by zero-based stage and filled by the callback in pink().
    std::array<std::vector<double>, 8> rates, depths;
};

// Labels a claim for failure messages and the printed figures. Bands are shown only when hi is
// above zero, which also keeps the stage numbers of the Motion 1 measures from being printed as
// frequencies.
juce::String describe (const Claim& c)
{
    // Must have one name per Measure, in the same order, because the enum value is the index.
    static const char* names[] = { "unchanged",        "band change",    "loudness change", "reshaping",
                                   "movement",         "swing rate",     "opposition",      "stereo movement",
                                   "level response",   "sidechain push", "pitch wobble",    "pitch span",
                                   "sine correlation", "M1 rate ratio",  "M1 depth span" };
    juce::String text (names[(int) c.measure]);
    if (c.a.hi > 0.0)
        text << " " << c.a.lo << "-" << c.a.hi << " Hz";
    if (c.b.hi > 0.0)
        text << " vs " << c.b.lo << "-" << c.b.hi << " Hz";
    return text;
}

// The parameter is the preset's key. Instances run under the AllFactoryPresets prefix, so the
// plain test of the same name further down forms a suite of its own.
class FactoryPresetCharacter : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (FactoryPresetCharacter, DoesWhatItsDescriptionSays)
{
    PresetUnderTest preset (GetParam());
    // Only the presence of the variable counts: setting it to 0 switches the printing on as well.
    const bool report = std::getenv ("ORVANE_PRESET_FIGURES") != nullptr;

    int claims = 0;
    for (const auto& claim : kClaims)
    {
        if (preset.key != claim.key)
            continue;
        ++claims;
        const auto value = preset.measure (claim);
        if (report)
            std::cout << preset.key << " | " << describe (claim) << " | " << value << " | [" << claim.min << ", "
                      << claim.max << "]" << std::endl;
        // An EXPECT rather than an ASSERT, so one figure out of range does not hide those of the
        // preset's remaining claims.
        EXPECT_TRUE (value >= claim.min && value <= claim.max)
            << describe (claim) << ": " << value << " outside [" << claim.min << ", " << claim.max << "]";
    }
    // A factory preset added without a row in kClaims fails here instead of passing unmeasured.
    EXPECT_GT (claims, 0) << "every preset makes at least one measured claim";

    // Every preset loads and sounds; every signal comes out finite and, after the
    // pre-roll (the first block glides in from the engine's starting values), below
    // the ceiling, so the ceiling never has to step in at these levels.
    auto& pink = preset.pink();
    // Valid only because pink() was called just before, even for presets whose claims use nothing
    // but the sine or the drums.
    EXPECT_EQ (preset.loadResult, 0);
    EXPECT_GT (pink.out.getRMSLevel (0, 0, pink.out.getNumSamples()), gainForDb (-40.0));
    // Goes through whatever the claims rendered, plus the pink noise. Finiteness is checked over
    // the whole length, the peak only after the pre-roll.
    for (auto* output : preset.outputs())
    {
        EXPECT_TRUE (allFinite (*output));
        const int from = samplesFor (kPreRollSeconds);
        EXPECT_LT (output->getMagnitude (from, output->getNumSamples() - from), kCeiling);
    }
    // The claims built here carry bounds of 0 because measure() ignores them. Both measures reuse
    // the pink noise render, so printing adds no output that the checks above have not seen.
    if (report)
        std::cout << preset.key << " | on pink: peak "
                  << juce::Decibels::gainToDecibels (pink.out.getMagnitude (
                         samplesFor (kPreRollSeconds), pink.out.getNumSamples() - samplesFor (kPreRollSeconds)))
                  << " dBFS, loudness change "
                  << preset.measure ({ preset.key.toRawUTF8(), Measure::loudnessChange, {}, {}, 0, 0 })
                  << " dB, reshaping " << preset.measure ({ preset.key.toRawUTF8(), Measure::reshaping, {}, {}, 0, 0 })
                  << " dB" << std::endl;
}

// External Push only acts on a sidechain signal: without one it sounds exactly as
// it does with its sidechain switched off.
TEST (FactoryPresetCharacter, ExternalPushDoesNothingWithoutASidechainSignal)
{
    const auto input = pinkNoise (1.0, -18.0, 1801);
    Audio silence (2, input.getNumSamples());
    silence.clear();

    // The same preset with the sidechain parameter set to 0, its off position, before anything is
    // processed. This render has no sidechain bus.
    PresetRender reference ("External Push (SC)");
    reference.processor.apvts.getParameter (OrvaneParamIDs::sidechainEnabled)->setValueNotifyingHost (0.0f);
    const auto expected = reference.process (input);

    // Two ways of having no signal: no sidechain bus at all, and a bus that carries only zeros.
    for (const bool bus : { false, true })
    {
        PresetRender render ("External Push (SC)", bus);
        const auto output = render.process (input, bus ? &silence : nullptr);
        // Compares the bytes, with no tolerance, so all renders must get the identical input and
        // the processing must be repeatable from a fresh processor.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (output.getReadPointer (ch), expected.getReadPointer (ch),
                                    sizeof (float) * (size_t) input.getNumSamples()),
                       0)
                << (bus ? "silent sidechain" : "no sidechain bus");
    }
}

// Taken from the registry, so a new factory preset is tested without being listed here. The keys
// are copied into a vector of the type the fixture's parameter has.
std::vector<juce::String> allKeys()
{
    const auto keys = FactoryPresetRegistry::getAllKeys();
    return { keys.begin(), keys.end() };
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPresetCharacter, ::testing::ValuesIn (allKeys()),
                          [] (const auto& row)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so other characters are dropped: External Push (SC) becomes
                              // ExternalPushSC. Names must also be unique, so two keys may not
                              // differ only in spaces or punctuation.
                              return row.param
                                  .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  .toStdString();
                          });
} // namespace
