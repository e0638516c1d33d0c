#include "engine/stages/OrvaneBand.h"

#include "engine/common/EngineApproximations.h"
#include "engine/motion/MotionLayer.h"
#include "engine/motion/MotionShapes.h"
#include "engine/motion/TempoSyncRate.h"

#include "params/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// Ramp constants are single-precision on purpose: 0.02f gives 959 steps at 48 kHz.
constexpr float kRampSeconds = 0.02f;
constexpr float kEnableRampSeconds = 0.01f;
// Every switch crossfade lasts 5 ms, rounded to the nearest sample.
constexpr double kSwitchFadeSeconds = 0.005;
constexpr float kFallbackFrequencyHz = 800.0f;
constexpr float kMinFrequencyHz = 20.0f;
constexpr float kMinQ = 0.3f;
constexpr float kMaxQ = 20000.0f;

float limit (float value, float low, float high) noexcept { return value < low ? low : (value > high ? high : value); }

float clampFrequency (float frequency, float maxFrequency) noexcept
{
    return ParameterSanitiser::clampOr (frequency, kMinFrequencyHz, maxFrequency, kFallbackFrequencyHz);
}

void countDown (int& remaining) noexcept
{
    if (remaining > 0)
        --remaining;
}
} // namespace

FilterFamily OrvaneBand::familyOf (int type) noexcept
{
    switch (type)
    {
        case notch: return FilterFamily::notch;
        case peak: return FilterFamily::peak;
        case comb: return FilterFamily::comb;
        case formant: return FilterFamily::formant;
        case allPass: return FilterFamily::allPass;
        default: return FilterFamily::stateVariable;
    }
}

int OrvaneBand::tapOf (int type) noexcept
{
    static constexpr int taps[] = { SVFCore::band, SVFCore::high, SVFCore::low, SVFCore::low, SVFCore::high };
    return type >= 1 && type <= 5 ? taps[type - 1] : SVFCore::low;
}

float OrvaneBand::stageFrequency (float octaveRaw, const BlockSnapshot& snapshot) noexcept
{
    const float octave = OrvaneParameters::number<OrvaneParameterSlots::sOctaveOffset> (octaveRaw);
    // Kept for the last octave and spread, which mostly hold from block to block.
    const float exponent = octave * snapshot.spread;
    if (std::memcmp (&exponent, &lastOctaveExponent, sizeof (float)) != 0)
    {
        lastOctaveExponent = exponent;
        lastOctaveFactor = std::exp2 (exponent);
    }
    return snapshot.focusHz * lastOctaveFactor;
}

float OrvaneBand::maxFrequencyFor (double rate) noexcept { return std::max (kMinFrequencyHz, (float) (0.45 * rate)); }

OrvaneBand::OrvaneBand() { restartMotionSources(); }

void OrvaneBand::prepare (double newSampleRate, int /*blockSize*/, int numChannels)
{
    sampleRate = newSampleRate;
    svf.sampleRate = newSampleRate;
    // The stage loop indexes at most two channels; the integrators always cover
    // them, whatever channel count the host announced.
    svf.setNumChannels (kMaxChannels);
    svf.updateCoefficients();

    notchSvf.resetState();
    tapSwitchSvf.resetState();
    peakSvf.resetState();
    allPassSvf.resetState();
    prepareCombAndFormant (newSampleRate, numChannels);

    setSmootherRamps();

    switchFadeLength = newSampleRate > 0.0 ? std::max (1, (int) std::lround (kSwitchFadeSeconds * newSampleRate)) : 1;
    svfType = isStateVariableType (settings.filterMode) ? settings.filterMode : (int) lowpass;

    reset();
    snapSmoothersToSettings();
    svf.setCoefficients (svf.cutoffHz, settings.resonance);
}

void OrvaneBand::reset() noexcept
{
    svf.resetState();
    notchSvf.resetState();
    tapSwitchSvf.resetState();
    peakSvf.resetState();
    resetCombAndFormant();
    allPassSvf.resetState();

    m1Phase = 0.0f;
    restartMotionSources();
    m2Phase = 0.0f;

    familyFade.remaining = 0;
    svfModeFade.remaining = 0;
    modScopeFade.remaining = 0;
    m2ScopeFade.remaining = 0;
    m1SourceFade.remaining = 0;
    globalM1SourceFade.remaining = 0;
    m1TargetFade.remaining = 0;
    m2SourceFade.remaining = 0;
    globalM2SourceFade.remaining = 0;
    m2TargetFade.remaining = 0;
    tapSwitchActive = false;

    modScopeFade.current = settings.modScope;
    m2ScopeFade.current = settings.m2Scope;
    m1SourceFade.current = settings.motionSource;
    globalM1SourceFade.current = settings.globalMotionSource;
    m1TargetFade.current = settings.motionTarget;
    m2SourceFade.current = settings.m2Source;
    globalM2SourceFade.current = settings.globalM2Source;
    m2TargetFade.current = settings.m2Target;
    m1TempoSyncLast = settings.m1TempoSync;

    committedTap = tapOf (settings.filterMode);
    svf.outputTap = committedTap;
}

void OrvaneBand::setSmootherRamps() noexcept
{
    for (auto* s : { &frequencySmoother, &driveSmoother, &gainSmoother, &combFeedbackSmoother, &combDampingSmoother,
                     &formantVowelSmoother, &formantAmountSmoother, &stereoSkewSmoother, &motionAmountSmoother,
                     &mixSmoother, &m2RateSmoother, &m2MotionAmountSmoother, &m1RateSmoother, &sidechainEnableSmoother,
                     &stageSidechainEnableSmoother })
        s->reset (sampleRate, kRampSeconds);

    resonanceSmoother.reset (sampleRate, kRampSeconds);
    m2EnableSmoother.reset (sampleRate, kEnableRampSeconds);
    globalM2EnableSmoother.reset (sampleRate, kEnableRampSeconds);
}

void OrvaneBand::snapSmoothersToSettings() noexcept
{
    frequencySmoother.setCurrentAndTargetValue (clampFrequency (settings.frequencyHz, maxFrequencyFor (sampleRate)));
    driveSmoother.setCurrentAndTargetValue (settings.drive);
    resonanceSmoother.setCurrentAndTargetValue (settings.resonance);
    gainSmoother.setCurrentAndTargetValue (settings.gainDb);
    combFeedbackSmoother.setCurrentAndTargetValue (settings.combFeedback);
    combDampingSmoother.setCurrentAndTargetValue (settings.combDamping);
    formantVowelSmoother.setCurrentAndTargetValue (settings.formantVowel);
    formantAmountSmoother.setCurrentAndTargetValue (settings.formantAmount);
    stereoSkewSmoother.setCurrentAndTargetValue (settings.stereoSkewOctaves);
    motionAmountSmoother.setCurrentAndTargetValue (settings.motionAmount);
    mixSmoother.setCurrentAndTargetValue (settings.mix);
    m1PhaseOffsetRamp.prepare (sampleRate);
    m2PhaseOffsetRamp.prepare (sampleRate);
    updateMotionRateTargets (true);
    m2MotionAmountSmoother.setCurrentAndTargetValue (settings.m2MotionAmount);
    m2EnableSmoother.setCurrentAndTargetValue (settings.m2Enabled ? 1.0f : 0.0f);
    globalM2EnableSmoother.setCurrentAndTargetValue (settings.globalM2Enabled ? 1.0f : 0.0f);
    sidechainEnableSmoother.setCurrentAndTargetValue (settings.sidechainEnabled ? 1.0f : 0.0f);
    stageSidechainEnableSmoother.setCurrentAndTargetValue (settings.stageSidechainEnabled ? 1.0f : 0.0f);
}

void OrvaneBand::setSmootherTargets() noexcept
{
    frequencySmoother.setTargetValue (clampFrequency (settings.frequencyHz, maxFrequencyFor (sampleRate)));
    driveSmoother.setTargetValue (settings.drive);
    resonanceSmoother.setTargetValue (settings.resonance);
    gainSmoother.setTargetValue (settings.gainDb);
    combFeedbackSmoother.setTargetValue (settings.combFeedback);
    combDampingSmoother.setTargetValue (settings.combDamping);
    formantVowelSmoother.setTargetValue (settings.formantVowel);
    formantAmountSmoother.setTargetValue (settings.formantAmount);
    stereoSkewSmoother.setTargetValue (settings.stereoSkewOctaves);
    motionAmountSmoother.setTargetValue (settings.motionAmount);
    mixSmoother.setTargetValue (settings.mix);
    updateMotionRateTargets (false);
    m2MotionAmountSmoother.setTargetValue (settings.m2MotionAmount);
    m2EnableSmoother.setTargetValue (settings.m2Enabled ? 1.0f : 0.0f);
    globalM2EnableSmoother.setTargetValue (settings.globalM2Enabled ? 1.0f : 0.0f);
    sidechainEnableSmoother.setTargetValue (settings.sidechainEnabled ? 1.0f : 0.0f);
    stageSidechainEnableSmoother.setTargetValue (settings.stageSidechainEnabled ? 1.0f : 0.0f);
}

void OrvaneBand::updateMotionRateTargets (bool atPrepare) noexcept
{
    const auto& s = settings;
    const float m2Rate = TempoSyncRate::clampRate (
        s.m2TempoSync ? TempoSyncRate::rateHz (s.m2SyncDivision, s.bpm, s.timeSigNumerator, s.timeSigDenominator)
                      : s.m2RateHz,
        OrvaneParameters::fallbackOf<OrvaneParameterSlots::sM2RateHz>());
    const float m1Rate = TempoSyncRate::clampRate (
        s.m1TempoSync ? TempoSyncRate::rateHz (s.m1SyncDivision, s.bpm, s.timeSigNumerator, s.timeSigDenominator)
                      : s.modRateHz,
        OrvaneParameters::fallbackOf<OrvaneParameterSlots::sModRateHz>());

    if (atPrepare)
    {
        m2RateSmoother.setCurrentAndTargetValue (m2Rate);
        m1RateSmoother.setCurrentAndTargetValue (m1Rate);
        return;
    }

    m2RateSmoother.setTargetValue (m2Rate);

    // A synced rate always glides; a free Motion 1 rate follows its control at
    // once, while switching tempo sync on or off (or a glide still running) glides.
    if (s.m1TempoSync || s.m1TempoSync != m1TempoSyncLast || m1RateSmoother.isSmoothing())
        m1RateSmoother.setTargetValue (m1Rate);
    else
        m1RateSmoother.setCurrentAndTargetValue (m1Rate);

    m1TempoSyncLast = s.m1TempoSync;

    m1PhaseOffsetRamp.setTargetDegrees (s.m1PhaseOffsetDegrees);
    m2PhaseOffsetRamp.setTargetDegrees (s.m2PhaseOffsetDegrees);
}

void OrvaneBand::restartMotionSources() noexcept
{
    m1Random.restart (m1Seed, m1Seed);
    m2Random.restart (m2Seed, m2Seed);
}

void OrvaneBand::commitTap (int tap) noexcept
{
    committedTap = tap;
    svf.outputTap = tap;
}

bool OrvaneBand::runFirstPass (const StageRawValues& raw, const BlockSnapshot& snapshot, bool wasEnabled) noexcept
{
    using S = OrvaneParameterSlots;
    using OrvaneParameters::indexAt;
    using OrvaneParameters::numberAt;
    using OrvaneParameters::toggleAt;

    const bool enabled = toggleAt<S::sEnabled> (raw);
    if (enabled && ! wasEnabled)
        reset();

    const float f0 = stageFrequency (raw[S::sOctaveOffset], snapshot);
    const float drive = snapshot.driveScope ? snapshot.globalDrive : numberAt<S::sDrive> (raw);

    // Family switch.
    const int oldType = settings.filterMode;
    const int newType = indexAt<S::sFilterMode> (raw);
    const auto oldFamily = familyOf (oldType);
    const auto newFamily = familyOf (newType);

    if (newType == comb)
    {
        if (oldType != comb)
        {
            familyFade = { switchFadeLength, oldFamily };
            clearCombLines();
        }
    }
    else if (newFamily != oldFamily)
    {
        familyFade = { switchFadeLength, oldFamily };
    }

    const int newSvfType = newFamily == FilterFamily::stateVariable ? newType : (int) lowpass;

    // Lowpass, Bandpass and Highpass change among themselves by switching the
    // tap; every change that involves a shelf crossfades.
    bool svfModeFadeStarted = false;
    if (oldFamily == FilterFamily::stateVariable && oldType != newSvfType
        && (isShelf (oldType) || isShelf (newSvfType)))
    {
        svfModeFade = { switchFadeLength, oldType };
        svfModeFadeStarted = true;
    }

    auto& s = settings;
    const bool modScope = snapshot.modScope;
    const int motionSource = indexAt<S::sMotionSource> (raw);
    const int motionTarget = indexAt<S::sMotionTarget> (raw);
    const int m2Source = indexAt<S::sM2Source> (raw);
    const int m2Target = indexAt<S::sM2Target> (raw);

    modScopeFade.change (modScope, switchFadeLength);
    m1SourceFade.change (motionSource, switchFadeLength);
    globalM1SourceFade.change (snapshot.globalMotionSource, switchFadeLength);
    m1TargetFade.change (motionTarget, switchFadeLength);
    m2SourceFade.change (m2Source, switchFadeLength);
    globalM2SourceFade.change (snapshot.globalM2Source, switchFadeLength);
    m2TargetFade.change (m2Target, switchFadeLength);
    m2ScopeFade.change (snapshot.m2Scope, switchFadeLength);

    s.frequencyHz = f0;
    s.resonance = numberAt<S::sResonance> (raw);
    s.drive = drive;
    s.modRateHz = numberAt<S::sModRateHz> (raw);
    s.modDepthHz = numberAt<S::sModDepthHz> (raw);
    s.gainDb = numberAt<S::sGainDb> (raw);
    s.combFeedback = numberAt<S::sCombFeedback> (raw);
    s.combDamping = numberAt<S::sCombDamping> (raw);
    s.formantVowel = numberAt<S::sFormantVowel> (raw);
    s.formantAmount = numberAt<S::sFormantAmount> (raw);
    s.stereoSkewOctaves = numberAt<S::sStereoSkewOctaves> (raw);
    s.motionSource = motionSource;
    s.motionTarget = motionTarget;
    s.motionAmount = numberAt<S::sMotionAmount> (raw);
    s.globalMotionSource = snapshot.globalMotionSource;
    s.globalMotionAmount = snapshot.globalMotionAmount;
    s.filterMode = newType;
    s.modScope = modScope;
    s.globalModDepthHz = snapshot.globalModDepthHz;
    s.m2Enabled = toggleAt<S::sM2Enabled> (raw);
    s.m2Source = m2Source;
    s.m2RateHz = numberAt<S::sM2RateHz> (raw);
    s.m2Target = m2Target;
    s.m2FrequencyDepthHz = numberAt<S::sM2FrequencyDepthHz> (raw);
    s.m2MotionAmount = numberAt<S::sM2MotionAmount> (raw);
    s.m2Scope = snapshot.m2Scope;
    s.globalM2Enabled = snapshot.globalM2Enabled;
    s.globalM2Source = snapshot.globalM2Source;
    s.globalM2RateHz = snapshot.globalM2RateHz;
    s.globalM2FrequencyDepthHz = snapshot.globalM2FrequencyDepthHz;
    s.globalM2MotionAmount = snapshot.globalM2MotionAmount;
    s.mix = numberAt<S::sMixPercent> (raw, 0.01f);
    s.m1TempoSync = toggleAt<S::sM1TempoSync> (raw);
    s.m1SyncDivision = indexAt<S::sM1SyncDivision> (raw);
    s.m2TempoSync = toggleAt<S::sM2TempoSync> (raw);
    s.m2SyncDivision = indexAt<S::sM2SyncDivision> (raw);
    s.bpm = snapshot.bpm;
    s.timeSigNumerator = snapshot.timeSigNumerator;
    s.timeSigDenominator = snapshot.timeSigDenominator;
    s.globalModTempoSync = snapshot.globalModTempoSync;
    s.sidechainEnabled = snapshot.sidechainEnabled;
    s.stageSidechainEnabled = toggleAt<S::sSidechainEnabled> (raw);
    s.stageSidechainTarget = indexAt<S::sSidechainTarget> (raw);
    s.stageSidechainDepthPercent = numberAt<S::sSidechainDepthPercent> (raw);
    s.m1PhaseOffsetDegrees = numberAt<S::sM1PhaseOffsetDegrees> (raw);
    s.m2PhaseOffsetDegrees = numberAt<S::sM2PhaseOffsetDegrees> (raw);
    svfType = newSvfType;

    setSmootherTargets();

    if (isStateVariableType (newType) && ! svfModeFadeStarted && tapOf (newType) != committedTap)
        commitTap (tapOf (newType));

    return enabled;
}

SmoothedStageValues OrvaneBand::advanceSmoothers() noexcept
{
    SmoothedStageValues v;
    v.frequencyHz = frequencySmoother.getNextValue();
    v.drive = driveSmoother.getNextValue();
    v.resonance = resonanceSmoother.getNextValue();
    v.gainDb = gainSmoother.getNextValue();
    v.combFeedback = combFeedbackSmoother.getNextValue();
    v.combDamping = combDampingSmoother.getNextValue();
    v.formantVowel = formantVowelSmoother.getNextValue();
    v.formantAmount = formantAmountSmoother.getNextValue();
    v.stereoSkewOctaves = stereoSkewSmoother.getNextValue();
    v.motionAmount = motionAmountSmoother.getNextValue();
    v.mix = mixSmoother.getNextValue();
    v.m2MotionAmount = m2MotionAmountSmoother.getNextValue();
    // m2RateSmoother advances inside the Motion 2 phase step.
    v.m1RateHz = m1RateSmoother.getNextValue();
    v.m2Enable = m2EnableSmoother.getNextValue();
    v.globalM2Enable = globalM2EnableSmoother.getNextValue();
    v.sidechainEnable = sidechainEnableSmoother.getNextValue();
    v.stageSidechainEnable = stageSidechainEnableSmoother.getNextValue();
    return v;
}

void OrvaneBand::computeStageModulation (int i, const SmoothedStageValues& smoothed, int numChannels,
                                         const StageBlockInputs& inputs, StageModulation& m) noexcept
{
    using MotionLayer::SourceChoice;
    const float fs = (float) sampleRate;
    const auto choiceOf = [this] (const SwitchFade<int>& f) {
        return SourceChoice { f.current, f.from, f.remaining, switchFadeLength };
    };

    // Motion 2 first: its phase, offset and both scopes' values.
    const float off1 = m1PhaseOffsetRamp.advance();
    const float p2 = m2Phase;
    m2Phase = MotionLayer::advancePhase (p2, m2RateSmoother.getNextValue(), fs);
    const float off2 = m2PhaseOffsetRamp.advance();

    const float m2GlobalWeight = ModulationMapping::globalScopeWeight (m2ScopeFade.current, m2ScopeFade.from,
                                                                       m2ScopeFade.remaining, switchFadeLength);

    MotionValues motion;
    motion.m2Stage = MotionLayer::stageValue (m2Random, choiceOf (m2SourceFade), p2, off2);
    // The global Motion 2 value is weighed by the scope weight alone: at a weight of 0 it
    // only adds 0 x value to a stage value that is never -0, so it is left at 0.
    if (inputs.globalM2 != nullptr && m2GlobalWeight != 0.0f)
    {
        const float q = MotionShapes::wrap (
            MotionShapes::wrap ((float) i * inputs.globalM2Increment + inputs.globalM2->phase) + off2);
        motion.m2Global = MotionLayer::globalValue (*inputs.globalM2, choiceOf (globalM2SourceFade), q, i);
    }

    // Motion 1 at the phases it stands on before this sample's advance.
    const float p1 = m1Phase;
    motion.m1Stage = MotionLayer::stageValue (m1Random, choiceOf (m1SourceFade), p1, off1);
    if (inputs.globalM1 != nullptr)
        motion.m1Global = MotionLayer::globalValue (*inputs.globalM1, choiceOf (globalM1SourceFade),
                                                    MotionShapes::wrap (globalM1StagePhase + off1), i);

    auto in = mappingInputs (smoothed, numChannels, inputs);
    in.motion = motion;
    in.intensity = inputs.motionIntensity != nullptr && i < inputs.motionIntensitySize ? inputs.motionIntensity[i]
                                                                                       : 1.0f;
    in.sidechainEnvelope = inputs.sidechainEnvelope != nullptr && i < inputs.sidechainEnvelopeSize
                               ? inputs.sidechainEnvelope[i]
                               : 0.0f;
    in.sidechainTarget = settings.stageSidechainTarget;
    // Target weights change only while a target fade runs; otherwise the block's hold.
    if (m1TargetFade.remaining > 0)
        ModulationMapping::targetWeights (m1TargetFade.current, m1TargetFade.from, m1TargetFade.remaining,
                                          switchFadeLength, in.m1TargetWeights, ModulationMapping::kNumM1Targets);
    else
        std::copy (std::begin (blockM1TargetWeights), std::end (blockM1TargetWeights), in.m1TargetWeights);
    if (m2TargetFade.remaining > 0)
        ModulationMapping::targetWeights (m2TargetFade.current, m2TargetFade.from, m2TargetFade.remaining,
                                          switchFadeLength, in.m2TargetWeights, ModulationMapping::kNumM2Targets);
    else
        std::copy (std::begin (blockM2TargetWeights), std::end (blockM2TargetWeights), in.m2TargetWeights);
    in.m1GlobalWeight = ModulationMapping::globalScopeWeight (modScopeFade.current, modScopeFade.from,
                                                              modScopeFade.remaining, switchFadeLength);
    in.m2GlobalWeight = m2GlobalWeight;
    in.modScopeGlobal = settings.modScope;
    const auto r = ModulationMapping::compute (in, &skewFactors);

    // Advance both Motion 1 phases with the rates Motion 2 left them. The stage
    // phase stands still while Motion 1 runs in global scope (not during the scope fade).
    globalM1StagePhase = MotionShapes::wrap (globalM1StagePhase + r.globalM1RateHz / fs);
    if (! (settings.modScope && ! modScopeFade.isRunning()))
        m1Phase = MotionLayer::advancePhase (p1, r.stageM1RateHz, fs);

    takeMapping (r, m, true);
}

void OrvaneBand::takeMapping (const ModulationMapping::Result& r, StageModulation& m, bool withLiveValues) noexcept
{
    m.frequencyHz = r.frequencyHz;
    m.m2OnlyFrequencyHz = r.m2OnlyFrequencyHz;
    m.stereoSkewOctaves = r.stereoSkewOctaves;
    m.leftFrequencyHz = r.leftFrequencyHz;
    m.rightFrequencyHz = r.rightFrequencyHz;
    m.gainDb = r.gainDb;
    m.formantAmount = r.formantAmount;
    m.formantVowel = r.formantVowel;

    auto& live = liveValues;
    live.minFrequencyHz = std::min (live.minFrequencyHz, r.frequencyHz);
    live.maxFrequencyHz = std::max (live.maxFrequencyHz, r.frequencyHz);
    if (withLiveValues)
        setLiveValues (r);
}

void OrvaneBand::setLiveValues (const ModulationMapping::Result& r) noexcept
{
    auto& live = liveValues;
    live.frequencyHz = r.frequencyHz;
    live.leftFrequencyHz = r.leftFrequencyHz;
    live.rightFrequencyHz = r.rightFrequencyHz;
    live.motion1Value = r.motion1Value;
    live.formantAmount = r.formantAmount;
    live.formantVowel = r.formantVowel;
    live.gainDb = r.gainDb;
    live.motion2Value = r.motion2Value;
    live.motion1RateHz = r.motion1RateHz;
    live.motion1DepthFactor = r.motion1DepthFactor;
    live.m2OnlyFrequencyHz = r.m2OnlyFrequencyHz;
}

float OrvaneBand::processCombSample (int channel, float driven, const SmoothedStageValues& smoothed,
                                     const StageModulation& modulation) noexcept
{
    // Feedback and damping are per sample; channel 0 always comes first.
    if (channel == 0)
        combCore.setSampleParameters (smoothed.combFeedback, smoothed.combDamping);
    return combCore.processSample (channel, driven,
                                   channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz);
}

float OrvaneBand::processFormantSample (int channel, float driven, const SmoothedStageValues& smoothed,
                                        const StageModulation& modulation) noexcept
{
    if (channel == 0)
        formantCore.setSampleParameters (modulation.formantVowel, smoothed.resonance, modulation.formantAmount);
    return formantCore.processSample (
        channel, driven, channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz, sampleRate);
}

void OrvaneBand::prepareCombAndFormant (double rate, int numChannels)
{
    combCore.prepare (rate, numChannels);
    formantCore.reset();
}

void OrvaneBand::resetCombAndFormant() noexcept
{
    combCore.clear();
    formantCore.reset();
}

void OrvaneBand::clearCombLines() noexcept { combCore.clear(); }

void OrvaneBand::process (float* const* channels, int numChannels, int numSamples,
                          const StageBlockInputs& inputs) noexcept
{
    const int stageChannels = std::min (numChannels, kMaxChannels);
    chunk = inputs.chunkScratch != nullptr ? inputs.chunkScratch : &ownChunkScratch;

    // The mix flags are fixed for the whole block; while the mix glides both are clear.
    const bool mixRamping = mixSmoother.isSmoothing();
    const bool mixOff = ! mixRamping && mixSmoother.getCurrentValue() <= 0.0f;
    const bool mixFull = ! mixRamping && mixSmoother.getCurrentValue() >= 1.0f;

    liveValues.minFrequencyHz = liveValues.frequencyHz;
    liveValues.maxFrequencyHz = liveValues.frequencyHz;

    // Every stage's running global Motion 1 phase starts the block at the shared phase.
    globalM1StagePhase = inputs.globalM1 != nullptr ? inputs.globalM1->phase : 0.0f;
    blockDepths = ModulationMapping::BlockDepths::from (
        settings.modDepthHz, settings.m2FrequencyDepthHz, settings.globalModDepthHz, settings.globalM2FrequencyDepthHz,
        settings.globalMotionAmount, settings.globalM2MotionAmount, settings.stageSidechainDepthPercent);

    blockMaxFrequencyHz = maxFrequencyFor (sampleRate);
    libraryTanhThisBlock = EngineApproximations::referenceMode();
    formantCore.libraryFunctions = libraryTanhThisBlock;

    StageModulation modulation;
    if (restingModulationAllowed && modulationResting())
    {
        const auto choices = restingChoices();
        // Smoothers at rest give their targets all block long, and with no fade running
        // there is nothing to count down: both are then taken once for the block.
        const bool smoothersResting = stageSmoothersResting();
        const bool fadesIdle = familyFade.remaining == 0 && svfModeFade.remaining == 0;
        const auto step = [&] (int i, const SmoothedStageValues& smoothed, const ModulationMapping::RestingBase& base,
                               const PhaseSteps& steps)
        {
            computeRestingModulation (i, i == numSamples - 1, base, inputs, choices, steps, modulation);
            filterSample (channels, stageChannels, i, smoothed, modulation, mixOff, mixFull);
            if (! fadesIdle)
                countDownFades();
        };

        // Fully at rest, with one family heard throughout: a chunk of samples is taken in
        // passes (modulation, coefficients, filter steps, saturation), so that work no
        // sample waits on from the one before runs side by side instead of each sample
        // waiting at the end of the one before.
        const bool oneFamily = fadesIdle
                               && ! (familyOf (settings.filterMode) == FilterFamily::stateVariable
                                     && tapOf (svfType) != committedTap);
        if (smoothersResting && oneFamily)
        {
            const auto held = advanceSmoothers();
            const auto heldBase = restingBase (held, stageChannels, inputs, choices);
            const auto steps = phaseSteps (choices, &heldBase);
            const bool inLanes = restingChunkApplies (choices, steps);
            tapSwitchActive = false;
            for (int start = 0; start < numSamples; start += kChunk)
            {
                const int count = std::min (kChunk, numSamples - start);
                if (inLanes)
                    computeRestingChunk (start, count, numSamples, heldBase, inputs, choices, steps);
                else
                    for (int k = 0; k < count; ++k)
                        computeRestingModulation (start + k, start + k == numSamples - 1, heldBase, inputs, choices,
                                                  steps, chunk->chunkModulation[k]);
                planChunk (count, held.resonance, stageChannels, inLanes);
                stepChunk (channels, stageChannels, start, count, held);
                saturateAndMixChunk (channels, stageChannels, start, count, held.mix, mixOff, mixFull);
            }
        }
        else if (smoothersResting)
        {
            const auto held = advanceSmoothers();
            const auto heldBase = restingBase (held, stageChannels, inputs, choices);
            const auto steps = phaseSteps (choices, &heldBase);
            for (int i = 0; i < numSamples; ++i)
                step (i, held, heldBase, steps);
        }
        else
        {
            const auto steps = phaseSteps (choices, nullptr);
            for (int i = 0; i < numSamples; ++i)
            {
                const auto smoothed = advanceSmoothers();
                step (i, smoothed, restingBase (smoothed, stageChannels, inputs, choices), steps);
            }
        }
        return;
    }

    // The target choices hold for the block; the weights of a choice that is not fading
    // are fixed.
    ModulationMapping::targetWeights (m1TargetFade.current, m1TargetFade.from, 0, switchFadeLength,
                                      blockM1TargetWeights, ModulationMapping::kNumM1Targets);
    ModulationMapping::targetWeights (m2TargetFade.current, m2TargetFade.from, 0, switchFadeLength,
                                      blockM2TargetWeights, ModulationMapping::kNumM2Targets);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto smoothed = advanceSmoothers();
        computeStageModulation (i, smoothed, stageChannels, inputs, modulation);
        filterSample (channels, stageChannels, i, smoothed, modulation, mixOff, mixFull);
        countDownFades();
    }
}

bool OrvaneBand::modulationResting() const noexcept
{
    return ! (modScopeFade.isRunning() || m2ScopeFade.isRunning() || m1SourceFade.isRunning()
              || globalM1SourceFade.isRunning() || m1TargetFade.isRunning() || m2SourceFade.isRunning()
              || globalM2SourceFade.isRunning() || m2TargetFade.isRunning());
}

ModulationMapping::RestingChoices OrvaneBand::restingChoices() const noexcept
{
    using namespace ModulationMapping;
    const auto target = [] (int t, int count) { return t >= 0 && t < count ? t : -1; };
    // A smoother that rests at 0 gives 0 for the whole block.
    const auto restsAtZero = [] (const LinearSmoothedValue& s)
    { return ! s.isSmoothing() && s.getTargetValue() == 0.0f; };

    RestingChoices c;
    c.m1Target = target (m1TargetFade.current, kNumM1Targets);
    c.m2Target = target (m2TargetFade.current, kNumM2Targets);
    c.sidechainTarget = target (settings.stageSidechainTarget, kNumM1Targets);
    c.m1Global = modScopeFade.current;
    c.m2Global = m2ScopeFade.current;

    // A frequency target takes a layer's depth in Hz, every other target its amount.
    const auto& d = blockDepths;
    if (c.m1Target == targetFrequency)
        c.m1Silent = (c.m1Global ? d.globalM1DepthHz : d.stageM1DepthHz) == 0.0f;
    else
        c.m1Silent = c.m1Global ? d.globalM1Amount == 0.0f : restsAtZero (motionAmountSmoother);

    const bool m2Off = restsAtZero (c.m2Global ? globalM2EnableSmoother : m2EnableSmoother);
    if (c.m2Target == targetFrequency)
        c.m2Silent = m2Off || (c.m2Global ? d.globalM2DepthHz : d.stageM2DepthHz) == 0.0f;
    else
        c.m2Silent = m2Off || (c.m2Global ? d.globalM2Amount == 0.0f : restsAtZero (m2MotionAmountSmoother));
    c.settle();
    return c;
}

bool OrvaneBand::stageSmoothersResting() const noexcept
{
    for (const auto* s :
         { &frequencySmoother, &driveSmoother, &gainSmoother, &combFeedbackSmoother, &combDampingSmoother,
           &formantVowelSmoother, &formantAmountSmoother, &stereoSkewSmoother, &motionAmountSmoother, &mixSmoother,
           &m2MotionAmountSmoother, &m1RateSmoother, &m2EnableSmoother, &globalM2EnableSmoother,
           &sidechainEnableSmoother, &stageSidechainEnableSmoother })
        if (s->isSmoothing())
            return false;
    return ! resonanceSmoother.isSmoothing();
}

ModulationMapping::RestingBase OrvaneBand::restingBase (const SmoothedStageValues& smoothed, int numChannels,
                                                        const StageBlockInputs& inputs,
                                                        const ModulationMapping::RestingChoices& choices) const noexcept
{
    return ModulationMapping::restingBase (mappingInputs (smoothed, numChannels, inputs), choices);
}

ModulationMapping::Inputs OrvaneBand::mappingInputs (const SmoothedStageValues& smoothed, int numChannels,
                                                     const StageBlockInputs& inputs) const noexcept
{
    ModulationMapping::Inputs in;
    in.frequencyHz = smoothed.frequencyHz;
    in.stereoSkewOctaves = smoothed.stereoSkewOctaves;
    in.gainDb = smoothed.gainDb;
    in.formantAmount = smoothed.formantAmount;
    in.formantVowel = smoothed.formantVowel;
    in.motionAmount = smoothed.motionAmount;
    in.m2MotionAmount = smoothed.m2MotionAmount;
    in.m1RateHz = smoothed.m1RateHz;
    in.m2Enable = smoothed.m2Enable;
    in.globalM2Enable = smoothed.globalM2Enable;
    in.sidechainEnable = smoothed.sidechainEnable;
    in.stageSidechainEnable = smoothed.stageSidechainEnable;
    in.depths = blockDepths;
    in.m1TempoSync = settings.m1TempoSync;
    in.globalModTempoSync = settings.globalModTempoSync;
    in.globalM1RateHz = inputs.globalM1 != nullptr ? inputs.globalM1->rateHz : 2.0f;
    in.numChannels = numChannels;
    in.maxFrequencyHz = blockMaxFrequencyHz;
    return in;
}

OrvaneBand::PhaseSteps OrvaneBand::phaseSteps (const ModulationMapping::RestingChoices& c,
                                               const ModulationMapping::RestingBase* heldBase) const noexcept
{
    const float fs = (float) sampleRate;
    PhaseSteps steps;
    // A smoother at rest gives its target every sample, so its quotient by the rate holds.
    steps.m2Holds = ! m2RateSmoother.isSmoothing();
    if (steps.m2Holds)
        steps.m2 = m2RateSmoother.getTargetValue() / fs;

    // The mapping gives the base's rates unchanged unless Motion 2 moves Motion 1's rate.
    steps.m1Holds = heldBase != nullptr && ! (c.m2Moves() && c.m2Target == ModulationMapping::targetM1Rate);
    if (steps.m1Holds)
    {
        steps.m1 = heldBase->stageRateHz / fs;
        steps.globalM1 = heldBase->globalRateHz / fs;
    }
    return steps;
}

void OrvaneBand::computeRestingModulation (int i, bool lastSample, const ModulationMapping::RestingBase& base,
                                           const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& c,
                                           const PhaseSteps& steps, StageModulation& m) noexcept
{
    const float fs = (float) sampleRate;

    const float off1 = m1PhaseOffsetRamp.advance();
    const float p2 = m2Phase;
    m2Phase = steps.m2Holds ? MotionLayer::advancePhaseBy (p2, steps.m2)
                            : MotionLayer::advancePhase (p2, m2RateSmoother.getNextValue(), fs);
    const float off2 = m2PhaseOffsetRamp.advance();

    // The stage values of a random source are always taken, since taking them steps its
    // stream; the rest only where they count.
    MotionValues motion;
    const bool m2Counts = ! c.m2Silent || lastSample;
    if (MotionShapes::isRandom (m2SourceFade.current) || (! c.m2Global && m2Counts))
        motion.m2Stage = m2Random.evaluate (
            m2SourceFade.current, MotionShapes::isRandom (m2SourceFade.current) ? p2 : MotionShapes::wrap (p2 + off2));
    if (c.m2Global && m2Counts && inputs.globalM2 != nullptr)
    {
        const float q = MotionShapes::wrap (
            MotionShapes::wrap ((float) i * inputs.globalM2Increment + inputs.globalM2->phase) + off2);
        motion.m2Global = inputs.globalM2->valueAt (globalM2SourceFade.current, q, i);
    }

    const float p1 = m1Phase;
    const bool m1Counts = ! c.m1Silent || lastSample;
    if (MotionShapes::isRandom (m1SourceFade.current) || (! c.m1Global && m1Counts))
        motion.m1Stage = m1Random.evaluate (
            m1SourceFade.current, MotionShapes::isRandom (m1SourceFade.current) ? p1 : MotionShapes::wrap (p1 + off1));
    if (c.m1Global && m1Counts && inputs.globalM1 != nullptr)
        motion.m1Global = inputs.globalM1->valueAt (globalM1SourceFade.current,
                                                    MotionShapes::wrap (globalM1StagePhase + off1), i);

    const float intensity = inputs.motionIntensity != nullptr && i < inputs.motionIntensitySize
                                ? inputs.motionIntensity[i]
                                : 1.0f;
    const float envelope = inputs.sidechainEnvelope != nullptr && i < inputs.sidechainEnvelopeSize
                               ? inputs.sidechainEnvelope[i]
                               : 0.0f;
    const auto r = ModulationMapping::computeResting (base, c, motion, intensity, envelope, &skewFactors);

    // Only the phase of the scope in effect moves anything: the stage phase stands still
    // in global scope, and the running global phase starts every block afresh.
    if (c.m1Global)
        globalM1StagePhase = MotionShapes::wrap (globalM1StagePhase
                                                 + (steps.m1Holds ? steps.globalM1 : r.globalM1RateHz / fs));
    else
        m1Phase = steps.m1Holds ? MotionLayer::advancePhaseBy (p1, steps.m1)
                                : MotionLayer::advancePhase (p1, r.stageM1RateHz, fs);

    takeMapping (r, m, lastSample);
}

bool OrvaneBand::restingChunkApplies (const ModulationMapping::RestingChoices& c,
                                      const PhaseSteps& steps) const noexcept
{
    return ModulationMapping::restingLanesApply (c) && steps.m1Holds && steps.m2Holds
           && m1PhaseOffsetRamp.remaining == 0 && m2PhaseOffsetRamp.remaining == 0;
}

void OrvaneBand::computeRestingChunk (int start, int count, int numSamples, const ModulationMapping::RestingBase& base,
                                      const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& c,
                                      const PhaseSteps& steps) noexcept
{
    auto& lanes = chunk->restingLanes;
    // With no ramp running the offsets hold (advance then changes nothing).
    const float off1 = m1PhaseOffsetRamp.advance();
    const float off2 = m2PhaseOffsetRamp.advance();
    const int m1Type = m1SourceFade.current;
    const int m2Type = m2SourceFade.current;
    const bool m1RandomType = MotionShapes::isRandom (m1Type);
    const bool m2RandomType = MotionShapes::isRandom (m2Type);
    // A periodic source in the stage's own scope is evaluated after the loop, four at a time.
    const bool m1Shaped = ! c.m1Global && ! m1RandomType;
    const bool m2Shaped = ! c.m2Global && ! m2RandomType;

    // Sample by sample what carries from one sample to the next: the phases and the random
    // streams, which step in either scope. A layer's value that moves nothing is taken where
    // computeRestingModulation takes it, or where nothing reads it. The layers' streams and
    // phases are their own, so one layer's samples are taken before the other's. A shaped
    // layer needs only its evaluation phases, offset from the moving phase.
    const auto shapePhases = [count] (float& phase, float step, float offset, float* phases)
    {
        float p = phase;
        for (int k = 0; k < count; ++k)
        {
            phases[k] = MotionShapes::wrap (p + offset);
            p = MotionLayer::advancePhaseBy (p, step);
        }
        phase = p;
    };

    if (m2Shaped)
        shapePhases (m2Phase, steps.m2, off2, chunk->chunkPhases2);
    else
    {
        for (int k = 0; k < count; ++k)
        {
            const int i = start + k;
            const float p2 = m2Phase;
            m2Phase = MotionLayer::advancePhaseBy (p2, steps.m2);
            float v2 = m2RandomType ? m2Random.evaluate (m2Type, p2) : 0.0f;
            if (c.m2Global)
            {
                v2 = 0.0f;
                if ((! c.m2Silent || i == numSamples - 1) && inputs.globalM2 != nullptr)
                {
                    const float q = MotionShapes::wrap (
                        MotionShapes::wrap ((float) i * inputs.globalM2Increment + inputs.globalM2->phase) + off2);
                    v2 = inputs.globalM2->valueAt (globalM2SourceFade.current, q, i);
                }
            }
            lanes.motion2[k] = v2;
        }
    }

    if (m1Shaped)
        shapePhases (m1Phase, steps.m1, off1, chunk->chunkPhases1);
    else
    {
        for (int k = 0; k < count; ++k)
        {
            const int i = start + k;
            const float p1 = m1Phase;
            float v1 = m1RandomType ? m1Random.evaluate (m1Type, p1) : 0.0f;
            if (c.m1Global)
            {
                // The stage phase stands still; the running global one moves.
                v1 = 0.0f;
                if ((! c.m1Silent || i == numSamples - 1) && inputs.globalM1 != nullptr)
                    v1 = inputs.globalM1->valueAt (globalM1SourceFade.current,
                                                   MotionShapes::wrap (globalM1StagePhase + off1), i);
                globalM1StagePhase = MotionShapes::wrap (globalM1StagePhase + steps.globalM1);
            }
            else
            {
                m1Phase = MotionLayer::advancePhaseBy (p1, steps.m1);
            }
            lanes.motion1[k] = v1;
        }
    }

    const auto gather = [start, count] (const float* source, int size, float fallback, float* destination)
    {
        if (source != nullptr && start + count <= size)
            std::copy (source + start, source + start + count, destination);
        else
            for (int k = 0; k < count; ++k)
                destination[k] = source != nullptr && start + k < size ? source[start + k] : fallback;
    };
    gather (inputs.motionIntensity, inputs.motionIntensitySize, 1.0f, lanes.intensity);
    gather (inputs.sidechainEnvelope, inputs.sidechainEnvelopeSize, 0.0f, lanes.envelope);

    // Lanes past the chunk's samples hold earlier values, which nothing reads. A silent
    // layer's value is read only on the block's last sample, for the live values.
    const int laneCount = (count + 3) & ~3;
    const bool lastChunk = start + count == numSamples;
    const auto shape = [&] (bool shaped, bool silent, int type, const float* phases, float* values)
    {
        if (! shaped)
            return;
        if (! silent)
            MotionShapes::periodicLanes (type, phases, values, laneCount);
        else if (lastChunk)
            values[count - 1] = MotionShapes::periodic (type, phases[count - 1]);
    };
    shape (m1Shaped, c.m1Silent, m1Type, chunk->chunkPhases1, lanes.motion1);
    shape (m2Shaped, c.m2Silent, m2Type, chunk->chunkPhases2, lanes.motion2);

    // The filters read the channel frequencies and the gain, and the formant its values;
    // the rest of a sample's modulation only feeds the published record.
    const bool formantHeard = familyOf (settings.filterMode) == FilterFamily::formant;
    ModulationMapping::computeRestingLanes (base, c, formantHeard, lanes, laneCount, &skewFactors);

    auto& live = liveValues;
    for (int k = 0; k < count; ++k)
    {
        auto& m = chunk->chunkModulation[k];
        m.frequencyHz = lanes.frequencyHz[k];
        m.leftFrequencyHz = lanes.leftFrequencyHz[k];
        m.rightFrequencyHz = lanes.rightFrequencyHz[k];
        m.gainDb = lanes.gainDb[k];
        if (formantHeard)
        {
            m.formantAmount = lanes.formantAmount[k];
            m.formantVowel = lanes.formantVowel[k];
        }
        live.minFrequencyHz = std::min (live.minFrequencyHz, m.frequencyHz);
        live.maxFrequencyHz = std::max (live.maxFrequencyHz, m.frequencyHz);
    }

    // The live values keep the block's last sample: its whole mapping, once. They are
    // taken whether or not this block publishes them, since a block without samples
    // publishes them as they stand.
    if (lastChunk)
    {
        const int k = count - 1;
        const MotionValues motion { lanes.motion1[k], lanes.motion1[k], lanes.motion2[k], lanes.motion2[k] };
        setLiveValues (
            ModulationMapping::computeResting (base, c, motion, lanes.intensity[k], lanes.envelope[k], &skewFactors));
    }
}

void OrvaneBand::filterSample (float* const* channels, int numChannels, int i, const SmoothedStageValues& smoothed,
                               const StageModulation& modulation, bool mixOff, bool mixFull) noexcept
{
    const int type = settings.filterMode;
    const auto family = familyOf (type);
    const bool familyFading = familyFade.remaining > 0;
    const auto runs = [&] (FilterFamily f) { return family == f || (familyFading && familyFade.from == f); };

    const bool peakRuns = runs (FilterFamily::peak);
    const bool svRuns = runs (FilterFamily::stateVariable);

    const float q = smoothed.resonance;
    const float gainDb = modulation.gainDb;
    const float L = (float) switchFadeLength;

    const int newTap = tapOf (svfType);
    const bool newShelf = isShelf (svfType);

    const float familyWeight = familyFading ? 1.0f - (float) familyFade.remaining / L : 1.0f;

    const bool modeFading = svfModeFade.remaining > 0;
    float modeWeight = 1.0f;
    int oldTap = newTap;
    bool oldShelf = newShelf;
    if (modeFading)
    {
        modeWeight = 1.0f - (float) svfModeFade.remaining / L;
        oldTap = tapOf (svfModeFade.fromType);
        oldShelf = isShelf (svfModeFade.fromType);
    }

    // A tap other than the committed one comes from a second core that starts
    // from cleared integrators the first time it is needed.
    bool switchNeeded = false;
    if (svRuns)
        switchNeeded = newTap != committedTap || (modeFading && oldTap != committedTap);
    if (switchNeeded && ! tapSwitchActive)
    {
        tapSwitchSvf.resetState();
        tapSwitchActive = true;
    }
    else if (! switchNeeded)
    {
        tapSwitchActive = false;
    }

    // One family heard, with no crossfade of family, shelf or tap: its output alone,
    // both channels saturated together.
    if (! familyFading && ! modeFading && ! switchNeeded)
    {
        float raw[kMaxChannels] {};
        singleFamilyRaw (channels, numChannels, i, smoothed, modulation, raw);
        saturateAndMix (channels, numChannels, i, raw, smoothed.mix, mixOff, mixFull);
        return;
    }

    float peakA = 1.0f;
    float peakQ = q;
    if (peakRuns)
    {
        peakA = amplitudeForGain (gainDb);
        peakQ = limit (peakA * q, kMinQ, kMaxQ);
    }

    // Only a shelf takes the gain's amplitude.
    float shelfFactor = 0.0f;
    if (svRuns && (newShelf || oldShelf))
    {
        const float shelfA = amplitudeForGain (gainDb);
        shelfFactor = shelfA * shelfA - 1.0f;
    }

    const PeakShape peakShape { peakA, peakQ };

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = channels[c];
        const float frequency = c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz;
        const float x = samples[i];
        float d = smoothed.drive * x;
        if (! std::isfinite (d))
            d = 0.0f;

        float outputs[6] = {};

        for (const auto f : { FilterFamily::notch, FilterFamily::allPass, FilterFamily::peak, FilterFamily::comb,
                              FilterFamily::formant })
            if (runs (f))
                outputs[(int) f] = saturate (rawFamilyOutput (f, c, d, frequency, q, peakShape, smoothed, modulation));

        if (svRuns)
        {
            svf.setCoefficients (frequency, q);
            const auto mainTaps = svf.processSample (c, d);
            const float mainOutput = SVFCore::tapValue (mainTaps, committedTap);

            SvfTaps switchTaps;
            if (switchNeeded)
            {
                tapSwitchSvf.setCoefficients (frequency, q, sampleRate);
                switchTaps = tapSwitchSvf.processSample (c, d);
            }

            const auto tapOutput = [&] (int tap)
            { return tap == committedTap ? mainOutput : SVFCore::tapValue (switchTaps, tap); };

            const float newValue = tapOutput (newTap);
            const float newRaw = newShelf ? d + shelfFactor * newValue : newValue;
            float svOutput = saturate (newRaw);

            if (modeFading)
            {
                const float oldValue = tapOutput (oldTap);
                const float oldRaw = oldShelf ? d + shelfFactor * oldValue : oldValue;
                svOutput = modeWeight * svOutput + (1.0f - modeWeight) * saturate (oldRaw);
            }

            outputs[(int) FilterFamily::stateVariable] = svOutput;
        }

        float y = outputs[(int) family];
        if (familyFading)
            y = familyWeight * y + (1.0f - familyWeight) * outputs[(int) familyFade.from];

        if (mixOff)
            continue;
        samples[i] = mixFull ? y : x + (y - x) * smoothed.mix;
    }
}

void OrvaneBand::singleFamilyRaw (float* const* channels, int numChannels, int i, const SmoothedStageValues& smoothed,
                                  const StageModulation& modulation, float* raw) noexcept
{
    SampleFilterPlan plan;
    planSample (modulation, smoothed.resonance, numChannels, plan);
    stepSample (channels, numChannels, i, smoothed, modulation, plan, raw);
}

void OrvaneBand::planShapes (const StageModulation& modulation, float q, PeakShape& peakShape,
                             float& shelfFactor) noexcept
{
    // What filterSample's prologue gives a sample without crossfades.
    const auto family = familyOf (settings.filterMode);
    peakShape = { 1.0f, q };
    if (family == FilterFamily::peak)
    {
        const float a = amplitudeForGain (modulation.gainDb);
        peakShape = { a, limit (a * q, kMinQ, kMaxQ) };
    }
    shelfFactor = 0.0f;
    if (family == FilterFamily::stateVariable && isShelf (svfType))
    {
        const float a = amplitudeForGain (modulation.gainDb);
        shelfFactor = a * a - 1.0f;
    }
}

void OrvaneBand::planChunk (int count, float q, int numChannels, bool fromLanes) noexcept
{
    // The chunk's channel frequencies and gains: the mapping's lanes where it filled them,
    // otherwise gathered from the samples' modulation.
    float gathered[kMaxChannels + 1][kChunk];
    const float* cutoffs[kMaxChannels] { chunk->restingLanes.leftFrequencyHz, chunk->restingLanes.rightFrequencyHz };
    const float* gains = chunk->restingLanes.gainDb;
    if (! fromLanes)
    {
        for (int k = 0; k < count; ++k)
        {
            gathered[0][k] = chunk->chunkModulation[k].leftFrequencyHz;
            gathered[1][k] = chunk->chunkModulation[k].rightFrequencyHz;
            gathered[2][k] = chunk->chunkModulation[k].gainDb;
        }
        cutoffs[0] = gathered[0];
        cutoffs[1] = gathered[1];
        gains = gathered[2];
    }

    // The shapes planShapes gives, with the family's choice taken once for the chunk.
    const auto family = familyOf (settings.filterMode);
    const bool shelf = family == FilterFamily::stateVariable && isShelf (svfType);
    // (Only the peak reads its shapes and only a shelf its factors.)
    if (family == FilterFamily::peak)
        for (int k = 0; k < count; ++k)
        {
            const float a = amplitudeForGain (gains[k]);
            chunk->chunkPeakShapes[k] = { a, limit (a * q, kMinQ, kMaxQ) };
        }
    if (shelf)
        for (int k = 0; k < count; ++k)
        {
            const float a = amplitudeForGain (gains[k]);
            chunk->chunkShelfFactors[k] = a * a - 1.0f;
        }

    const bool svfBased = family == FilterFamily::stateVariable || family == FilterFamily::notch
                          || family == FilterFamily::allPass || family == FilterFamily::peak;
    if (! svfBased || count <= 0 || numChannels <= 0)
        return;

    // Each channel's coefficients in one batch: they are a pure function of cutoff, Q and
    // rate, so computing a repeat again gives what a core's memory would.
    float qs[kChunk];
    if (family == FilterFamily::peak)
        for (int k = 0; k < count; ++k)
            qs[k] = chunk->chunkPeakShapes[k].q;
    else
        std::fill (qs, qs + count, q);

    const double rate = family == FilterFamily::stateVariable ? svf.sampleRate : sampleRate;
    for (int c = 0; c < numChannels; ++c)
        chunk->chunkCoefficients[c].compute (cutoffs[c], qs, count, rate);

    // The core ends as the sample-by-sample road leaves it: set to the last inputs.
    const int lastChannel = numChannels - 1, last = count - 1;
    const float lastCutoff = cutoffs[lastChannel][last];
    if (family == FilterFamily::stateVariable)
        svf.setCoefficients (lastCutoff, qs[last], chunk->chunkCoefficients[lastChannel][last]);
    else
        coreOf (family).setCoefficients (lastCutoff, qs[last], sampleRate, chunk->chunkCoefficients[lastChannel][last]);
}

void OrvaneBand::planSample (const StageModulation& modulation, float q, int numChannels,
                             SampleFilterPlan& plan) noexcept
{
    planShapes (modulation, q, plan.peakShape, plan.shelfFactor);
    const auto family = familyOf (settings.filterMode);

    const auto take = [] (auto& core) { return SvfCoefficients { core.g, core.a1, core.k }; };
    for (int c = 0; c < numChannels; ++c)
    {
        const float frequency = c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz;
        auto& coefficients = plan.coefficients[c];
        switch (family)
        {
            case FilterFamily::stateVariable:
                svf.setCoefficients (frequency, q);
                coefficients = take (svf);
                break;
            case FilterFamily::notch:
            case FilterFamily::allPass:
            case FilterFamily::peak:
            {
                auto& core = coreOf (family);
                core.setCoefficients (frequency, family == FilterFamily::peak ? plan.peakShape.q : q, sampleRate);
                coefficients = take (core);
                break;
            }
            case FilterFamily::comb:
            case FilterFamily::formant:
            default: break; // they set their own per sample
        }
    }
}

void OrvaneBand::stepSample (float* const* channels, int numChannels, int i, const SmoothedStageValues& smoothed,
                             const StageModulation& modulation, const SampleFilterPlan& plan, float* raw) noexcept
{
    const auto family = familyOf (settings.filterMode);
    const float q = smoothed.resonance;
    const bool shelf = family == FilterFamily::stateVariable && isShelf (svfType);

    for (int c = 0; c < numChannels; ++c)
    {
        float d = smoothed.drive * channels[c][i];
        if (! std::isfinite (d))
            d = 0.0f;

        const auto index = (size_t) c;
        const auto& coefficients = plan.coefficients[c];
        switch (family)
        {
            case FilterFamily::stateVariable:
            {
                const float value = SVFCore::tapValue (
                    svfStep (coefficients, svf.integrator1[index], svf.integrator2[index], d), committedTap);
                raw[c] = shelf ? d + plan.shelfFactor * value : value;
                break;
            }
            case FilterFamily::notch:
            case FilterFamily::allPass:
            case FilterFamily::peak:
            {
                auto& core = coreOf (family);
                raw[c] = tapsOutput (family,
                                     svfStep (coefficients, core.integrator1[index], core.integrator2[index], d), d, q,
                                     plan.peakShape);
                break;
            }
            case FilterFamily::comb:
            case FilterFamily::formant:
            default:
                raw[c] = rawFamilyOutput (family, c, d,
                                          c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz, q,
                                          plan.peakShape, smoothed, modulation);
                break;
        }
    }
}

void OrvaneBand::stepChunk (const float* const* channels, int numChannels, int start, int count,
                            const SmoothedStageValues& held) noexcept
{
    // A block without channels has nothing to step (and no first channel to read).
    if (numChannels <= 0)
        return;

    const auto family = familyOf (settings.filterMode);
    const float drive = held.drive;
    const float q = held.resonance;
    const auto driven = [drive] (float x)
    {
        const float d = drive * x;
        return std::isfinite (d) ? d : 0.0f;
    };

    if (! (family == FilterFamily::stateVariable || family == FilterFamily::notch || family == FilterFamily::allPass
           || family == FilterFamily::peak))
    {
        // Comb and formant keep their own state and coefficients: sample by sample, as
        // the per-sample road takes them.
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto& modulation = chunk->chunkModulation[k];
                chunk->rawChunk[c][k] = rawFamilyOutput (family, c, driven (channels[c][start + k]),
                                                         c == 0 ? modulation.leftFrequencyHz
                                                                : modulation.rightFrequencyHz,
                                                         q, PeakShape { 1.0f, q }, held, modulation);
            }
        return;
    }

    // The integrators stay in registers for the whole chunk, and the two channels'
    // steps (independent of each other) are written side by side.
    const auto run = [&] (float* integrator1, float* integrator2, auto output)
    {
        const float* left = channels[0] + start;
        float s1 = integrator1[0], s2 = integrator2[0];
        if (numChannels > 1)
        {
            const float* right = channels[1] + start;
            float r1 = integrator1[1], r2 = integrator2[1];
            for (int k = 0; k < count; ++k)
            {
                const float dl = driven (left[k]);
                const float dr = driven (right[k]);
                chunk->rawChunk[0][k] = output (k, dl, svfStep (chunk->chunkCoefficients[0][k], s1, s2, dl));
                chunk->rawChunk[1][k] = output (k, dr, svfStep (chunk->chunkCoefficients[1][k], r1, r2, dr));
            }
            integrator1[1] = r1;
            integrator2[1] = r2;
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float d = driven (left[k]);
                chunk->rawChunk[0][k] = output (k, d, svfStep (chunk->chunkCoefficients[0][k], s1, s2, d));
            }
        }
        integrator1[0] = s1;
        integrator2[0] = s2;
    };

    switch (family)
    {
        case FilterFamily::stateVariable:
        {
            const int tap = committedTap;
            if (isShelf (svfType))
                run (svf.integrator1.data(), svf.integrator2.data(),
                     [this, tap] (int k, float d, const SvfTaps& taps)
                     { return d + chunk->chunkShelfFactors[k] * SVFCore::tapValue (taps, tap); });
            else
                run (svf.integrator1.data(), svf.integrator2.data(),
                     [tap] (int, float, const SvfTaps& taps) { return SVFCore::tapValue (taps, tap); });
            break;
        }
        case FilterFamily::notch:
            run (notchSvf.integrator1.data(), notchSvf.integrator2.data(),
                 [] (int, float, const SvfTaps& taps) { return taps.low + taps.high; });
            break;
        case FilterFamily::allPass:
            run (allPassSvf.integrator1.data(), allPassSvf.integrator2.data(),
                 [q] (int, float, const SvfTaps& taps) { return taps.low - taps.band / q + taps.high; });
            break;
        case FilterFamily::peak:
        case FilterFamily::comb:
        case FilterFamily::formant:
            run (peakSvf.integrator1.data(), peakSvf.integrator2.data(),
                 [this, q] (int k, float d, const SvfTaps& taps)
                 { return tapsOutput (FilterFamily::peak, taps, d, q, chunk->chunkPeakShapes[k]); });
            break;
    }
}

TwoChannelSvf& OrvaneBand::coreOf (FilterFamily family) noexcept
{
    return family == FilterFamily::notch ? notchSvf : (family == FilterFamily::allPass ? allPassSvf : peakSvf);
}

float OrvaneBand::tapsOutput (FilterFamily family, const SvfTaps& t, float d, float q, PeakShape peakShape) noexcept
{
    switch (family)
    {
        case FilterFamily::notch: return t.low + t.high;
        case FilterFamily::allPass: return t.low - t.band / q + t.high;
        case FilterFamily::peak: return d + (peakShape.amplitude - 1.0f / peakShape.amplitude) * t.band / q;
        case FilterFamily::stateVariable:
        case FilterFamily::comb:
        case FilterFamily::formant: break;
    }
    return d;
}

void OrvaneBand::saturateAndMix (float* const* channels, int numChannels, int i, const float* raw, float mix,
                                 bool mixOff, bool mixFull) const noexcept
{
    float y[kMaxChannels] {};
    if (numChannels == 2 && ! libraryTanhThisBlock)
        EngineApproximations::tanh2 (raw[0], raw[1], y[0], y[1]);
    else
        for (int c = 0; c < numChannels; ++c)
            y[c] = saturate (raw[c]);

    if (mixOff)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        float& sample = channels[c][i];
        sample = mixFull ? y[c] : sample + (y[c] - sample) * mix;
    }
}

void OrvaneBand::saturateAndMixChunk (float* const* channels, int numChannels, int start, int count, float mix,
                                      bool mixOff, bool mixFull) noexcept
{
    // The saturation has no other effect than its output.
    if (mixOff)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        float* y = chunk->rawChunk[c];
        if (libraryTanhThisBlock)
            for (int k = 0; k < count; ++k)
                y[k] = std::tanh (y[k]);
        else
            EngineApproximations::tanhMany (y, y, count);

        float* samples = channels[c] + start;
        if (mixFull)
            std::copy (y, y + count, samples);
        else
            for (int k = 0; k < count; ++k)
                samples[k] = samples[k] + (y[k] - samples[k]) * mix;
    }
}

float OrvaneBand::saturate (float v) const noexcept
{
    return libraryTanhThisBlock ? std::tanh (v) : EngineApproximations::tanh (v);
}

float OrvaneBand::rawFamilyOutput (FilterFamily family, int c, float d, float frequency, float q, PeakShape peakShape,
                                   const SmoothedStageValues& smoothed, const StageModulation& modulation) noexcept
{
    switch (family)
    {
        case FilterFamily::notch:
            notchSvf.setCoefficients (frequency, q, sampleRate);
            return tapsOutput (family, notchSvf.processSample (c, d), d, q, peakShape);
        case FilterFamily::allPass:
            allPassSvf.setCoefficients (frequency, q, sampleRate);
            return tapsOutput (family, allPassSvf.processSample (c, d), d, q, peakShape);
        case FilterFamily::peak:
            peakSvf.setCoefficients (frequency, peakShape.q, sampleRate);
            return tapsOutput (family, peakSvf.processSample (c, d), d, q, peakShape);
        case FilterFamily::comb: return processCombSample (c, d, smoothed, modulation);
        case FilterFamily::formant: return processFormantSample (c, d, smoothed, modulation);
        case FilterFamily::stateVariable:
        default: return d;
    }
}

float OrvaneBand::amplitudeForGain (float gainDb) noexcept
{
    // The gain often holds still for many samples: the power is kept for the last gain.
    if (std::memcmp (&gainDb, &lastAmplitudeGainDb, sizeof (float)) != 0)
    {
        lastAmplitudeGainDb = gainDb;
        lastAmplitude = std::pow (10.0f, gainDb / 40.0f);
    }
    return lastAmplitude;
}

void OrvaneBand::countDownFades() noexcept
{
    countDown (familyFade.remaining);
    countDown (modScopeFade.remaining);
    countDown (m1SourceFade.remaining);
    countDown (globalM1SourceFade.remaining);
    countDown (m1TargetFade.remaining);
    countDown (m2SourceFade.remaining);
    countDown (globalM2SourceFade.remaining);
    countDown (m2TargetFade.remaining);
    countDown (m2ScopeFade.remaining);

    if (svfModeFade.remaining > 0 && --svfModeFade.remaining == 0 && isStateVariableType (settings.filterMode))
        commitTap (tapOf (settings.filterMode));
}

void OrvaneBand::publishLiveState (StageLiveState& record, double chainSampleRate) const noexcept
{
    const auto& v = liveValues;
    float frequency = v.frequencyHz, minimum = v.minFrequencyHz, maximum = v.maxFrequencyHz;
    float left = v.leftFrequencyHz, right = v.rightFrequencyHz, m2Only = v.m2OnlyFrequencyHz;

    // A comb cannot tune above a quarter of the rate; publish what it uses.
    if (settings.filterMode == comb)
    {
        const float combMax = std::max (kMinFrequencyHz, (float) (0.25 * chainSampleRate));
        for (auto* f : { &frequency, &minimum, &maximum, &left, &right, &m2Only })
            *f = clampFrequency (*f, combMax);
    }

    const auto relaxed = std::memory_order_relaxed;
    const bool transitioning =
        m2SourceFade.isRunning() || globalM2SourceFade.isRunning() || m2TargetFade.isRunning()
        || m2ScopeFade.isRunning()
        || (m2EnableSmoother.getCurrentValue() > 0.001f && m2EnableSmoother.getCurrentValue() < 0.999f)
        || (globalM2EnableSmoother.getCurrentValue() > 0.001f && globalM2EnableSmoother.getCurrentValue() < 0.999f);

    record.frequencyHz.store (frequency, relaxed);
    record.minFrequencyHz.store (minimum, relaxed);
    record.maxFrequencyHz.store (maximum, relaxed);
    record.leftFrequencyHz.store (left, relaxed);
    record.rightFrequencyHz.store (right, relaxed);
    record.motion1Value.store (v.motion1Value, relaxed);
    record.formantAmount.store (v.formantAmount, relaxed);
    record.formantVowel.store (v.formantVowel, relaxed);
    record.gainDb.store (v.gainDb, relaxed);
    record.motion2Value.store (v.motion2Value, relaxed);
    record.motion1RateHz.store (v.motion1RateHz, relaxed);
    record.motion1DepthFactor.store (v.motion1DepthFactor, relaxed);
    record.motion2Transitioning.store (transitioning ? 1u : 0u, relaxed);
    record.m2OnlyFrequencyHz.store (m2Only, relaxed);
    record.valid.store (1u, relaxed);
}
