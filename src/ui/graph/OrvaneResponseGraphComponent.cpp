#include "ui/graph/OrvaneResponseGraphComponent.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kPlotInsetX = 14.0f;
constexpr float kPlotInsetY = 12.0f;
constexpr float kSpectrumFloorDb = -96.0f;
constexpr double kPi = 3.141592653589793238462643383279;
constexpr int kAllPassPoints = 512;

float read (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : std::numeric_limits<float>::quiet_NaN();
}

bool isOn (float raw) noexcept { return raw >= 0.5f; }

// A value greater than 0 and finite, else the fallback.
float positiveFiniteOr (float value, float fallback) noexcept
{
    return (value > 0.0f && std::isfinite (value)) ? value : fallback;
}

// A choice's index: the nearest integer, halves away from zero (NaN reads as the lowest).
int choiceIndex (float raw, int lowest, int highest) noexcept
{
    if (std::isnan (raw))
        return lowest;
    return (int) std::round (std::clamp (raw, (float) lowest - 1.0f, (float) highest + 1.0f));
}

float limitedOr800 (float hz, float lo, float hi) noexcept
{
    return std::isfinite (hz) ? std::clamp (hz, lo, hi) : 800.0f;
}

// A motion range of depth r around fc, within 20 Hz .. fmax (and the comb ceiling).
std::pair<float, float> motionRange (float fc, float depthHz, float intensity, float fmax, float fmaxComb, bool comb)
{
    float r = intensity * depthHz;
    r = std::isfinite (r) ? std::clamp (r, 0.0f, 4000.0f) : 0.0f;
    float lo = limitedOr800 (fc - r, 20.0f, fmax);
    float hi = limitedOr800 (fc + r, 20.0f, fmax);
    if (comb)
    {
        lo = limitedOr800 (lo, 20.0f, fmaxComb);
        hi = limitedOr800 (hi, 20.0f, fmaxComb);
    }
    return { lo, std::max (hi, lo) };
}

bool usableFrequency (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

//==============================================================================
OrvaneResponseGraphComponent::OrvaneResponseGraphComponent (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    auto& state = processor.apvts;
    const auto raw = [&state] (const juce::String& id) { return state.getRawParameterValue (id); };

    namespace ids = OrvaneParamIDs;
    globals.focusHz = raw (ids::focusHz);
    globals.spread = raw (ids::spread);
    globals.m2Scope = raw (ids::m2Scope);
    globals.globalM2Enabled = raw (ids::globalM2Enabled);
    globals.globalM2FrequencyDepthHz = raw (ids::globalM2FrequencyDepthHz);
    globals.globalModDepthHz = raw (ids::globalModDepthHz);
    globals.globalMotionAmount = raw (ids::globalMotionAmount);
    globals.globalM2MotionAmount = raw (ids::globalM2MotionAmount);
    globals.sidechainEnabled = raw (ids::sidechainEnabled);
    globals.motionIntensityPercent = raw (ids::globalMotionIntensityPercent);

    for (int s = 0; s < kNumStages; ++s)
    {
        const int n = s + 1;
        const auto stage = [&] (const char* suffix) { return raw (ids::stageParam (n, suffix)); };
        auto& p = stageParameters[(size_t) s];
        p.octaveOffset = stage ("_octaveOffset");
        p.filterMode = stage ("_filterMode");
        p.gainDb = stage ("_gainDb");
        p.enabled = stage ("_enabled");
        p.modDepthHz = stage ("_modDepthHz");
        p.motionTarget = stage ("_motionTarget");
        p.motionAmount = stage ("_motionAmount");
        p.m2Enabled = stage ("_m2Enabled");
        p.m2Target = stage ("_m2Target");
        p.m2FrequencyDepthHz = stage ("_m2FrequencyDepthHz");
        p.m2MotionAmount = stage ("_m2MotionAmount");
        p.sidechainDepthPercent = raw (ids::stagePrefixed ("stageSidechainDepthPercent", n));
        p.sidechainEnabled = raw (ids::stagePrefixed ("stageSidechainEnabled", n));
        p.resonance = stage ("_resonance");
        p.combFeedback = stage ("_combFeedback");
        p.combDamping = stage ("_combDamping");
        p.formantVowel = stage ("_formantVowel");
        p.formantAmount = stage ("_formantAmount");
        p.mixPercent = stage ("_mixPercent");
    }

    setOpaque (true);
    startTimer (kTimerMs);
}

OrvaneResponseGraphComponent::~OrvaneResponseGraphComponent() { stopTimer(); }

juce::Rectangle<float> OrvaneResponseGraphComponent::getPlotArea() const noexcept
{
    return { kPlotInsetX, kPlotInsetY, std::max ((float) getWidth() - 2.0f * kPlotInsetX, 0.0f),
             std::max ((float) getHeight() - 2.0f * kPlotInsetY, 0.0f) };
}

void OrvaneResponseGraphComponent::setSelectedStage (int stageIndex)
{
    selectedStage = juce::jlimit (0, kNumStages - 1, stageIndex);
    repaint();
}

void OrvaneResponseGraphComponent::setM2ViewActive (bool shouldBeActive)
{
    if (m2ViewActive == shouldBeActive)
        return;
    m2ViewActive = shouldBeActive;
    repaint();
}

void OrvaneResponseGraphComponent::resized()
{
    responsePathsDirty = true;
    // The live curves are keyed by the plot width only; a new height must redraw them too.
    livePathWidth = -1;
    m2LivePathWidth = -1;
    stageLivePathsWidth = -1;
}

//==============================================================================
std::vector<float> OrvaneResponseGraphComponent::buildFrequencyGrid (const Snapshots& snapshots, int plotWidth)
{
    std::vector<float> grid;
    grid.reserve ((size_t) ResponseCurveCache::basePointCount (plotWidth) + 512);
    ResponseCurveCache::appendBasePoints (plotWidth, grid);
    for (const auto& s : snapshots)
        ResponseCurveCache::appendDensePoints (s, grid);
    std::sort (grid.begin(), grid.end());
    return grid;
}

juce::Path OrvaneResponseGraphComponent::buildPathFromFrequencies (const std::vector<float>& grid,
                                                                   juce::Rectangle<float> plot,
                                                                   const std::function<float (double)>& levelDbAt)
{
    juce::Path path;
    for (size_t i = 0; i < grid.size(); ++i)
    {
        const double f = grid[i];
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        const float y = ResponseCurveCache::yForLevel (levelDbAt (f), plot);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

float OrvaneResponseGraphComponent::stageLevelDb (const Snapshot& snapshot, double frequencyHz) noexcept
{
    return FilterResponseModel::levelDb (FilterResponseModel::computeStageComplexResponse (snapshot, frequencyHz));
}

float OrvaneResponseGraphComponent::compositeLevelDb (const Snapshots& snapshots, double frequencyHz) noexcept
{
    double total = 0.0;
    for (const auto& s : snapshots)
        total += (double) stageLevelDb (s, frequencyHz);
    return (float) total;
}

//==============================================================================
void OrvaneResponseGraphComponent::timerCallback()
{
    const auto tick = readTickValues();

    Snapshots snapshots {};
    for (int s = 0; s < kNumStages; ++s)
        snapshots[(size_t) s] = readStage (s, tick);

    bool changed = responsePathsDirty;
    for (size_t s = 0; s < (size_t) kNumStages && ! changed; ++s)
        changed = snapshots[s] != stageSnapshots[s];
    if (changed)
    {
        stageSnapshots = snapshots;
        rebuildResponsePaths();
    }

    updateSpectrum();

    if (! dragging)
    {
        updateLiveResponsePath();
        updateM2LiveResponsePath();
        updateAllStagesLiveResponsePaths();
    }

    repaint();
}

OrvaneResponseGraphComponent::TickValues OrvaneResponseGraphComponent::readTickValues()
{
    TickValues t;
    currentFocusHz = read (globals.focusHz);
    t.focusHz = positiveFiniteOr (currentFocusHz, 1000.0f);
    t.spread = positiveFiniteOr (read (globals.spread), 1.0f);
    const double rate = processorRef.getSampleRate();
    t.sampleRate = rate > 0.0 ? rate : 44100.0;
    t.maxHz = std::max ((float) (0.45 * t.sampleRate), 20.0f);
    t.maxCombHz = std::max ((float) (0.25 * t.sampleRate), 20.0f);
    // Motion 1's scope is the one the engine ran the last block with; Motion 2's the parameter.
    t.motion1Global = processorRef.blockModScopeGlobal.load (std::memory_order_relaxed);
    t.motion2Global = isOn (read (globals.m2Scope));
    t.globalM2Enabled = isOn (read (globals.globalM2Enabled));
    t.globalM2DepthHz = read (globals.globalM2FrequencyDepthHz);
    t.globalModDepthHz = read (globals.globalModDepthHz);
    t.globalMotionAmount = read (globals.globalMotionAmount);
    t.globalM2MotionAmount = read (globals.globalM2MotionAmount);
    t.sidechainEnabled = isOn (read (globals.sidechainEnabled));
    t.intensity = read (globals.motionIntensityPercent) * 0.01f;
    return t;
}

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::readStage (int s, const TickValues& tick)
{
    const auto& p = stageParameters[(size_t) s];
    const auto i = (size_t) s;

    float octave = read (p.octaveOffset);
    if (! std::isfinite (octave))
        octave = OrvaneChain::kDefaultOctaveOffset;
    float fc = tick.focusHz * std::exp2 (octave * tick.spread);
    if (std::isnan (fc) || fc == std::numeric_limits<float>::infinity())
        fc = 1000.0f;
    stageFrequencyHz[i] = fc;

    const int type = std::clamp (choiceIndex (read (p.filterMode), 0, 9), 0, 9);
    const float gain = read (p.gainDb);
    nodeGainDb[i] = (type >= 4 && type <= 6 && std::isfinite (gain)) ? std::clamp (gain, -24.0f, 24.0f) : 0.0f;
    stageEnabled[i] = isOn (read (p.enabled));

    // Motion 1.
    const float depth1 = tick.motion1Global ? tick.globalModDepthHz : read (p.modDepthHz);
    motionDepthHz[i] = depth1;
    const bool comb = type == 7;
    std::tie (motionRangeLowHz[i], motionRangeHighHz[i]) = motionRange (fc, depth1, tick.intensity, tick.maxHz,
                                                                        tick.maxCombHz, comb);
    const int target1 = choiceIndex (read (p.motionTarget), 0, 4);
    motionTarget[i] = std::clamp (target1, 0, 4);
    const float amount1 = tick.motion1Global ? tick.globalMotionAmount : read (p.motionAmount);
    motionMovesStage[i] = target1 == 0 ? depth1 > 0.0f : std::abs (amount1) > 0.0001f;

    // Motion 2.
    const bool on2 = tick.motion2Global ? tick.globalM2Enabled : isOn (read (p.m2Enabled));
    const int target2 = choiceIndex (read (p.m2Target), 0, 6);
    const float depth2 = tick.motion2Global ? tick.globalM2DepthHz : read (p.m2FrequencyDepthHz);
    m2FrequencyActive[i] = target2 == 0 && on2 && depth2 > 0.0f;
    std::tie (m2RangeLowHz[i], m2RangeHighHz[i]) = motionRange (fc, depth2, tick.intensity, tick.maxHz, tick.maxCombHz,
                                                                comb);
    const float amount2 = tick.motion2Global ? tick.globalM2MotionAmount : read (p.m2MotionAmount);
    const bool m2Moves = on2 && target2 >= 0 && target2 <= 4
                         && (target2 == 0 ? depth2 > 0.0f : std::abs (amount2) > 0.0001f);

    // Sidechain.
    const bool sidechainMoves = std::abs (read (p.sidechainDepthPercent)) > 0.0001f && isOn (read (p.sidechainEnabled))
                                && tick.sidechainEnabled;

    stageAnimated[i] = stageEnabled[i] && (motionMovesStage[i] || m2Moves || sidechainMoves);
    if (s == selectedStage)
        m2ViewActive = on2;

    const float q = read (p.resonance);
    if (type == 9)
        updateAllPassBand (s, fc, q, tick);

    if (! dragging)
        readLiveRecord (s);

    // A disabled stage keeps the default fields, so switching it on or off is a change.
    Snapshot snapshot;
    snapshot.enabled = stageEnabled[i];
    snapshot.frequencyHz = fc;
    snapshot.sampleRate = tick.sampleRate;
    if (snapshot.enabled)
    {
        snapshot.filterType = type;
        snapshot.resonance = q;
        snapshot.gainDb = gain;
        snapshot.combFeedback = read (p.combFeedback);
        snapshot.combDamping = read (p.combDamping);
        snapshot.formantVowel = read (p.formantVowel);
        snapshot.formantAmount = read (p.formantAmount);
        snapshot.mixPercent = read (p.mixPercent);
    }
    return snapshot;
}

void OrvaneResponseGraphComponent::readLiveRecord (int s)
{
    const auto& record = processorRef.chain.stageLiveStates[(size_t) s];
    // Single words, each as the audio thread last wrote it: a tick may see two blocks
    // mixed in one record, which a picture can take.
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool valid = (record.valid.load (relaxed) & 1u) != 0;
    const float frequency = record.frequencyHz.load (relaxed);
    const float left = record.leftFrequencyHz.load (relaxed);
    const float right = record.rightFrequencyHz.load (relaxed);
    const float amount = record.formantAmount.load (relaxed);
    const float vowel = record.formantVowel.load (relaxed);
    const float gain = record.gainDb.load (relaxed);
    const float m2Only = record.m2OnlyFrequencyHz.load (relaxed);

    const auto i = (size_t) s;
    liveValid[i] = valid;
    if (! valid)
        return;
    liveFrequencyHz[i] = frequency;
    liveM2FrequencyHz[i] = m2Only;
    liveLeftFrequencyHz[i] = left;
    liveRightFrequencyHz[i] = right;
    liveGainDb[i] = gain;
    liveFormantAmount[i] = amount;
    liveFormantVowel[i] = vowel;
}

void OrvaneResponseGraphComponent::updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick)
{
    const float q = std::isfinite (rawQ) ? std::clamp (rawQ, 0.3f, 20000.0f) : 0.3f;
    const float fa = std::clamp (stageHz, 20.0f, tick.maxHz);
    const double fs = tick.sampleRate;

    auto& key = allPassKeys[(size_t) s];
    if (key.hz == fa && key.q == q && key.rate == fs)
        return;
    key = { fa, q, fs };

    const auto i = (size_t) s;
    allPassBandLowHz[i] = allPassBandHighHz[i] = fa;
    if (! std::isfinite (fs))
        return;

    // The unwrapped phase on 512 log-spaced points from 1 Hz to 0.999 of Nyquist.
    double frequencies[kAllPassPoints], phases[kAllPassPoints];
    const double topDecade = std::log10 (0.5 * 0.999 * fs);
    double previous = 0.0, sum = 0.0;
    for (int k = 0; k < kAllPassPoints; ++k)
    {
        const double f = std::pow (10.0, (double) k / (double) (kAllPassPoints - 1) * topDecade);
        const auto h = FilterResponseModel::detail::computeAllPassComplexResponse (fa, q, fs, f);
        const double phase = std::atan2 (h.imag(), h.real());
        double delta = phase - previous;
        if (delta > kPi)
            delta -= 2.0 * kPi;
        if (delta < -kPi)
            delta += 2.0 * kPi;
        sum += delta;
        previous = phase;
        frequencies[k] = f;
        phases[k] = sum;
    }

    const auto crossing = [&] (double target) -> float
    {
        for (int k = 1; k < kAllPassPoints; ++k)
        {
            const double a = phases[k - 1], b = phases[k];
            if ((a >= target && target >= b) || (a <= target && target <= b))
            {
                const double u = std::abs (b - a) <= 1.0e-12 ? 0.0 : (target - a) / (b - a);
                return (float) (frequencies[k - 1] + (frequencies[k] - frequencies[k - 1]) * u);
            }
        }
        return -1.0f;
    };
    const float low = crossing (-0.5 * kPi);
    const float high = crossing (-1.5 * kPi);
    if (high > low && low > 0.0f && high > 0.0f)
    {
        allPassBandLowHz[i] = low;
        allPassBandHighHz[i] = high;
    }
}

void OrvaneResponseGraphComponent::rebuildResponsePaths()
{
    curves.buildStaticCurves (stageSnapshots, getPlotArea(), stagePaths, compositePath);
    responsePathsDirty = false;
}

//==============================================================================
void OrvaneResponseGraphComponent::updateSpectrum()
{
    // While a reset of the analyzer is pending both channels read as its floor; a copy
    // that cannot be taken whole keeps the channel's last good values.
    processorRef.analyzer.readDisplaySpectra (spectrumLeftDb.data(), spectrumRightDb.data());

    // The power average of the two channels, floored at -96 dB: a level at or below the
    // floor adds no energy.
    for (size_t k = 0; k < (size_t) kSpectrumBins; ++k)
    {
        const float l = spectrumLeftDb[k], r = spectrumRightDb[k];
        const double a = l > kSpectrumFloorDb ? std::pow (10.0, (double) l / 20.0) : 0.0;
        const double b = r > kSpectrumFloorDb ? std::pow (10.0, (double) r / 20.0) : 0.0;
        const double m = std::sqrt ((a * a + b * b) / 2.0);
        spectrumDb[k] = m > 0.0 ? (float) std::max (20.0 * std::log10 (m), (double) kSpectrumFloorDb)
                                : kSpectrumFloorDb;
    }

    const double rate = processorRef.getSampleRate();
    spectrumSampleRate = rate > 0.0 ? rate : 44100.0;
    spectrumLinePath.clear();
    spectrumFillPath.clear();

    const auto plot = getPlotArea();
    const float w = plot.getWidth(), h = plot.getHeight();
    const double top = std::min (0.5 * spectrumSampleRate, 20000.0);
    if (w <= 0.0f || h <= 0.0f || top <= 20.0)
        return;

    // One point per pixel column (and one more); the columns' bins hold while the
    // width and the rate do.
    const int columns = (int) w >= 2 ? (int) w : 1;
    if (spectrumColumnsWidth != w || spectrumColumnsRate != spectrumSampleRate)
    {
        spectrumColumns.resize ((size_t) columns + 1);
        for (int i = 0; i <= columns; ++i)
        {
            const float x = std::min (plot.getX() + (float) i, plot.getRight());
            const float u = std::clamp ((x - plot.getX()) / w, 0.0f, 1.0f);
            const double f = std::min (std::pow (10.0, 3.0 * u + std::log10 (20.0)), top);
            const float p = std::clamp ((float) (f * 2048.0 / spectrumSampleRate), 0.0f, (float) (kSpectrumBins - 1));
            const int bin = (int) p;
            spectrumColumns[(size_t) i] = { bin, p - (float) bin };
        }
        spectrumColumnsWidth = w;
        spectrumColumnsRate = spectrumSampleRate;
    }

    // The outline, and the same points closed along the bottom edge for the area under it.
    spectrumLinePath.preallocateSpace (3 * (columns + 1));
    spectrumFillPath.preallocateSpace (3 * (columns + 4));
    for (int i = 0; i <= columns; ++i)
    {
        const auto column = spectrumColumns[(size_t) i];
        const auto k = (size_t) column.bin;
        const float v = spectrumDb[k]
                        + (spectrumDb[std::min (k, (size_t) kSpectrumBins - 2) + 1] - spectrumDb[k]) * column.fraction;
        const float x = std::min (plot.getX() + (float) i, plot.getRight());
        // The spectrum's own scale: 0 dB at the top of the plot, -96 dB at the bottom.
        const float y = v < kSpectrumFloorDb ? plot.getBottom()
                                             : plot.getY() + h * (1.0f - (std::min (v, 0.0f) + 96.0f) / 96.0f);
        if (i == 0)
        {
            spectrumLinePath.startNewSubPath (x, y);
            spectrumFillPath.startNewSubPath (x, y);
        }
        else
        {
            spectrumLinePath.lineTo (x, y);
            spectrumFillPath.lineTo (x, y);
        }
    }

    spectrumFillPath.lineTo (plot.getRight(), plot.getBottom());
    spectrumFillPath.lineTo (plot.getX(), plot.getBottom());
    spectrumFillPath.closeSubPath();
}

//==============================================================================
int OrvaneResponseGraphComponent::livePathWidthNow() const noexcept { return (int) getPlotArea().getWidth(); }

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::liveSnapshotOf (int s) const
{
    const auto i = (size_t) s;
    auto snapshot = stageSnapshots[i];
    snapshot.frequencyHz = liveFrequencyHz[i];
    snapshot.gainDb = liveGainDb[i];
    snapshot.formantAmount = liveFormantAmount[i];
    snapshot.formantVowel = liveFormantVowel[i];
    return snapshot;
}

void OrvaneResponseGraphComponent::refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& path,
                                                         bool& valid, int& stage, int& width, Snapshot& key)
{
    if (! shown)
    {
        valid = false;
        stage = -1;
        return;
    }
    const int w = livePathWidthNow();
    if (stage != selectedStage || width != w || snapshot != key)
    {
        curves.buildStageCurve (snapshot, getPlotArea(), path);
        stage = selectedStage;
        width = w;
        key = snapshot;
    }
    valid = true;
}

void OrvaneResponseGraphComponent::updateLiveResponsePath()
{
    const int sel = selectedStage;
    const auto i = (size_t) sel;
    const bool shown = sel >= 0 && sel < kNumStages && stageEnabled[i] && motionMovesStage[i] && liveValid[i]
                       && usableFrequency (liveFrequencyHz[i]);
    refreshSelectedCurve (shown, shown ? liveSnapshotOf (sel) : Snapshot {}, livePath, livePathValid, livePathStage,
                          livePathWidth, livePathSnapshot);
}

void OrvaneResponseGraphComponent::updateM2LiveResponsePath()
{
    const int sel = selectedStage;
    const auto i = (size_t) sel;
    const bool shown = sel >= 0 && sel < kNumStages && stageEnabled[i] && m2FrequencyActive[i] && liveValid[i]
                       && usableFrequency (liveM2FrequencyHz[i]);
    // Only the frequency moves: gain and formant values stay the parameters'.
    Snapshot snapshot;
    if (shown)
    {
        snapshot = stageSnapshots[i];
        snapshot.frequencyHz = liveM2FrequencyHz[i];
    }
    refreshSelectedCurve (shown, snapshot, m2LivePath, m2LivePathValid, m2LivePathStage, m2LivePathWidth,
                          m2LivePathSnapshot);
}

void OrvaneResponseGraphComponent::updateAllStagesLiveResponsePaths()
{
    const int w = livePathWidthNow();
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        if (! stageAnimated[i] || ! stageEnabled[i] || ! liveValid[i] || ! usableFrequency (liveFrequencyHz[i]))
        {
            stageLivePathValid[i] = false;
            continue;
        }
        const auto snapshot = liveSnapshotOf (s);
        if (stageLivePathsWidth != w || snapshot != stageLiveSnapshots[i])
        {
            curves.buildStageCurve (snapshot, getPlotArea(), stageLivePaths[i]);
            stageLiveSnapshots[i] = snapshot;
        }
        stageLivePathValid[i] = true;
    }
    stageLivePathsWidth = w;
}

//==============================================================================
void OrvaneResponseGraphComponent::paint (juce::Graphics& g)
{
    // A plain picture of what the timer keeps: the plot, the spectrum behind the curves,
    // decade and level lines, the stage curves, the composite and the live curves.
    g.fillAll (OrvanePalette::background);
    const auto plot = getPlotArea();
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (plot, 6.0f);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (plot.toNearestInt());
        g.setColour (OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x38));
        g.fillPath (spectrumFillPath);
        g.setColour (OrvanePalette::analyzerSpectrum.withAlpha ((juce::uint8) 0x73));
        g.strokePath (spectrumLinePath, juce::PathStrokeType (1.0f));
    }

    g.setColour (OrvanePalette::border);
    for (double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
    }
    for (float db : { 24.0f, 12.0f, 0.0f, -12.0f, -24.0f })
    {
        const float y = ResponseCurveCache::yForLevel (db, plot);
        g.drawLine (plot.getX(), y, plot.getRight(), y, db == 0.0f ? 1.5f : 1.0f);
    }

    const juce::PathStrokeType curve (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (int s = 0; s < kNumStages; ++s)
        if (stageEnabled[(size_t) s] && s != selectedStage)
        {
            g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x33));
            g.strokePath (stagePaths[(size_t) s], curve);
        }
    if (selectedStage >= 0 && selectedStage < kNumStages && stageEnabled[(size_t) selectedStage])
    {
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0xd9));
        g.strokePath (stagePaths[(size_t) selectedStage],
                      juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (compositePath,
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) 0x8c));
    for (int s = 0; s < kNumStages; ++s)
        if (stageLivePathValid[(size_t) s])
            g.strokePath (stageLivePaths[(size_t) s], curve);

    g.setColour (OrvanePalette::border);
    g.drawRoundedRectangle (plot, 6.0f, 1.0f);
}
