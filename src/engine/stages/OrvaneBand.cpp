#include "engine/stages/OrvaneBand.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/StageFrequency.h"
#include "engine/motion/MotionLayer.h"
#include "engine/motion/MotionShapes.h"
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>

namespace
{
// Every switch crossfade lasts 5 ms, rounded to the nearest sample.
constexpr double kSwitchFadeSeconds = 0.005;

using Sm = StageSmoothers;
} // namespace

float OrvaneBand::stageFrequency (float octaveRaw, const BlockSnapshot& snapshot) noexcept
{
    const float octave = OrvaneParameters::number<OrvaneParameterSlots::sOctaveOffset> (octaveRaw);
    return StageFrequency::nominalHz (snapshot.focusHz, octave, snapshot.spread, octaveFactor);
}

void OrvaneBand::prepare (double newSampleRate, int /*blockSize*/, int numChannels)
{
    sampleRate = newSampleRate;
    phaseStepScale = MotionPhase::stepScale (newSampleRate);
    switchFadeLength = newSampleRate > 0.0 ? std::max (1, (int) std::lround (kSwitchFadeSeconds * newSampleRate)) : 1;
    filters.prepare (newSampleRate, numChannels, settings.filterMode, switchFadeLength);
    smoothers.prepare (sampleRate);

    reset();

    smoothers.snapTo (settings, StageFrequency::maxFor (sampleRate));
    motion1.phaseOffset.prepare (sampleRate);
    motion2.phaseOffset.prepare (sampleRate);
    updateMotionRateTargets (true);
    filters.svf.setCoefficients (filters.svf.cutoffHz, settings.resonance);
}

void OrvaneBand::reset() noexcept
{
    filters.reset (settings.filterMode);

    motion1.restart();
    motion2.restart();
    motion1.phaseOffset.restart();
    motion2.phaseOffset.restart();
    motion1.settle (settings.motionSource, settings.globalMotionSource, settings.motionTarget, settings.modScope);
    motion2.settle (settings.m2Source, settings.globalM2Source, settings.m2Target, settings.m2Scope);
    m1TempoSyncLast = settings.m1TempoSync;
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

    auto& m1RateSmoother = smoothers[Sm::m1Rate];
    auto& m2RateSmoother = smoothers[Sm::m2Rate];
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

    motion1.phaseOffset.setTargetDegrees (s.m1PhaseOffsetDegrees);
    motion2.phaseOffset.setTargetDegrees (s.m2PhaseOffsetDegrees);
}

bool OrvaneBand::runFirstPass (const StageRawValues& raw, const BlockSnapshot& snapshot, bool wasEnabled) noexcept
{
    using S = OrvaneParameterSlots;
    using OrvaneParameters::indexAt;
    using OrvaneParameters::numberAt;
    using OrvaneParameters::toggleAt;

    const bool enabled = toggleAt<S::sEnabled> (raw);
    if (! takesWholePass (raw[S::sEnabled]))
    {
        // Off, nothing of the pass is heard: a stage starts at its first block's settings,
        // with every fade and glide ended (below). Only the phase offsets keep what they
        // are aimed at, as a new target is taken from where the offset stands.
        motion1.phaseOffset.setTargetDegrees (numberAt<S::sM1PhaseOffsetDegrees> (raw));
        motion2.phaseOffset.setTargetDegrees (numberAt<S::sM2PhaseOffsetDegrees> (raw));
        return false;
    }

    const float f0 = stageFrequency (raw[S::sOctaveOffset], snapshot);
    const float drive = snapshot.driveScope ? snapshot.globalDrive : numberAt<S::sDrive> (raw);

    const int newType = indexAt<S::sFilterMode> (raw);
    filters.changeType (newType);

    auto& s = settings;
    static_cast<StageSharedGlobals&> (s) = snapshot;
    const int motionSource = indexAt<S::sMotionSource> (raw);
    const int motionTarget = indexAt<S::sMotionTarget> (raw);
    const int m2Source = indexAt<S::sM2Source> (raw);
    const int m2Target = indexAt<S::sM2Target> (raw);
    motion1.change (motionSource, snapshot.globalMotionSource, motionTarget, snapshot.modScope, switchFadeLength);
    motion2.change (m2Source, snapshot.globalM2Source, m2Target, snapshot.m2Scope, switchFadeLength);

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
    s.filterMode = newType;
    s.m2Enabled = toggleAt<S::sM2Enabled> (raw);
    s.m2Source = m2Source;
    s.m2RateHz = numberAt<S::sM2RateHz> (raw);
    s.m2Target = m2Target;
    s.m2FrequencyDepthHz = numberAt<S::sM2FrequencyDepthHz> (raw);
    s.m2MotionAmount = numberAt<S::sM2MotionAmount> (raw);
    s.mix = OrvaneParameters::scaledNumberAt<S::sMixPercent> (raw, 0.01f);
    s.m1TempoSync = toggleAt<S::sM1TempoSync> (raw);
    s.m1SyncDivision = indexAt<S::sM1SyncDivision> (raw);
    s.m2TempoSync = toggleAt<S::sM2TempoSync> (raw);
    s.m2SyncDivision = indexAt<S::sM2SyncDivision> (raw);
    s.stageSidechainEnabled = toggleAt<S::sSidechainEnabled> (raw);
    s.stageSidechainTarget = indexAt<S::sSidechainTarget> (raw);
    s.stageSidechainDepthPercent = numberAt<S::sSidechainDepthPercent> (raw);
    s.m1PhaseOffsetDegrees = numberAt<S::sM1PhaseOffsetDegrees> (raw);
    s.m2PhaseOffsetDegrees = numberAt<S::sM2PhaseOffsetDegrees> (raw);

    smoothers.aimAt (settings, StageFrequency::maxFor (sampleRate));
    updateMotionRateTargets (false);

    // A stage that starts (and so every enabled stage in the chain's first block, where
    // no stage was enabled before) starts at this block's settings: its filters from
    // cleared states, its motion from the start, no fade running and every glide ended.
    // Fades and glides from what it held while off (or from its construction values)
    // would play settings that nobody asked for.
    if (enabled && ! wasEnabled)
    {
        reset();
        // As preparation snaps them: to the exact settings (a target within float
        // tolerance of the old one is not taken as a new target).
        smoothers.snapTo (settings, StageFrequency::maxFor (sampleRate));
        updateMotionRateTargets (true);
        motion1.phaseOffset.setTargetDegrees (settings.m1PhaseOffsetDegrees);
        motion2.phaseOffset.setTargetDegrees (settings.m2PhaseOffsetDegrees);
        motion1.phaseOffset.settle();
        motion2.phaseOffset.settle();
    }
    return enabled;
}

void OrvaneBand::process (float* const* channels, int numChannels, int numSamples,
                          const StageBlockInputs& inputs) noexcept
{
    beginProcess (numChannels, inputs);
    finishProcess (channels, numSamples, inputs);
}

void OrvaneBand::beginProcess (int numChannels, const StageBlockInputs& inputs) noexcept
{
    blockChannels = std::min (numChannels, kMaxChannels);
    chunk = inputs.chunkScratch != nullptr ? inputs.chunkScratch : &ownChunkScratch;

    const auto& mixSmoother = smoothers[Sm::mix];
    const bool mixRamping = mixSmoother.isSmoothing();
    blockMixOff = ! mixRamping && mixSmoother.getCurrentValue() <= 0.0f;
    blockMixFull = ! mixRamping && mixSmoother.getCurrentValue() >= 1.0f;

    live.startBlock();
    lastBlockSettled = false;

    // Every stage's running global Motion 1 phase starts the block at the shared phase.
    globalM1StagePhase = inputs.globalM1 != nullptr ? inputs.globalM1->phase : MotionPhase {};
    blockDepths = ModulationMapping::BlockDepths::from (
        settings.modDepthHz, settings.m2FrequencyDepthHz, settings.globalModDepthHz, settings.globalM2FrequencyDepthHz,
        settings.globalMotionAmount, settings.globalM2MotionAmount, settings.stageSidechainDepthPercent);

    blockMaxFrequencyHz = StageFrequency::maxFor (sampleRate);
    filters.beginBlock (*chunk, EngineApproximations::referenceMode());
}

void OrvaneBand::finishProcess (float* const* channels, int numSamples, const StageBlockInputs& inputs) noexcept
{
    const int stageChannels = blockChannels;
    const bool mixOff = blockMixOff;
    const bool mixFull = blockMixFull;

    if (restingModulationAllowed && modulationResting())
    {
        processResting (channels, stageChannels, numSamples, inputs, mixOff, mixFull);
        return;
    }

    // The target choices hold for the block; the weights of a choice that is not fading
    // are fixed.
    motion1.holdTargetWeights (ModulationMapping::kNumM1Targets, switchFadeLength);
    motion2.holdTargetWeights (ModulationMapping::kNumM2Targets, switchFadeLength);
    StageModulation modulation;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto smoothed = smoothers.advance();
        computeStageModulation (i, smoothed, stageChannels, inputs, modulation);
        filters.filterSample (channels, stageChannels, i, smoothed, modulation, mixOff, mixFull);
        countDownFades();
    }
}

void OrvaneBand::computeStageModulation (int i, const Values& smoothed, int numChannels, const StageBlockInputs& inputs,
                                         StageModulation& m) noexcept
{
    const int fadeLength = switchFadeLength;
    const auto choiceOf = [fadeLength] (const SwitchFade<int>& f)
    { return StageMotionLayer::choiceOf (f, fadeLength); };

    // Motion 2 first: its phase, offset and both scopes' values.
    const float off1 = motion1.phaseOffset.advance();
    const float p2 = motion2.phase.cycles();
    motion2.phase.advance (MotionPhase::stepAt (smoothers[Sm::m2Rate].getNextValue(), phaseStepScale));
    const float off2 = motion2.phaseOffset.advance();

    const float m2GlobalWeight = motion2.globalWeight (switchFadeLength);

    MotionValues motion;
    motion.m2Stage = MotionLayer::stageValue (motion2.random, choiceOf (motion2.source), p2, off2);
    // The global Motion 2 value is weighed by the scope weight alone: at a weight of 0 it
    // only adds 0 x value to a stage value that is never -0, so it is left at 0.
    if (inputs.globalM2 != nullptr && m2GlobalWeight != 0.0f)
    {
        const float q = MotionShapes::wrap (
            inputs.globalM2->phase.advancedBy (inputs.globalM2Increment, (std::uint64_t) i).cycles() + off2);
        motion.m2Global = MotionLayer::globalValue (*inputs.globalM2, choiceOf (motion2.globalSource), q, i);
    }

    // Motion 1 at the phases it stands on before this sample's advance.
    const float p1 = motion1.phase.cycles();
    motion.m1Stage = MotionLayer::stageValue (motion1.random, choiceOf (motion1.source), p1, off1);
    if (inputs.globalM1 != nullptr)
        motion.m1Global = MotionLayer::globalValue (*inputs.globalM1, choiceOf (motion1.globalSource),
                                                    MotionShapes::wrap (globalM1StagePhase.cycles() + off1), i);

    auto in = mappingInputs (smoothed, numChannels, inputs);
    in.motion = motion;
    in.intensity = inputs.intensityAt (i);
    in.sidechainEnvelope = inputs.envelopeAt (i);
    in.sidechainTarget = settings.stageSidechainTarget;
    // Target weights change only while a target fade runs; otherwise the block's hold.
    motion1.targetWeights (in.m1TargetWeights, ModulationMapping::kNumM1Targets, switchFadeLength);
    motion2.targetWeights (in.m2TargetWeights, ModulationMapping::kNumM2Targets, switchFadeLength);
    in.m1GlobalWeight = motion1.globalWeight (switchFadeLength);
    in.m2GlobalWeight = m2GlobalWeight;
    in.modScopeGlobal = settings.modScope;
    const auto r = ModulationMapping::compute (in, &skewFactors);

    // Advance both Motion 1 phases with the rates Motion 2 left them. The stage
    // phase stands still while Motion 1 runs in global scope (not during the scope fade).
    globalM1StagePhase.advance (MotionPhase::stepAt (r.globalM1RateHz, phaseStepScale));
    if (! (settings.modScope && ! motion1.scope.isRunning()))
        motion1.phase.advance (MotionPhase::stepAt (r.stageM1RateHz, phaseStepScale));

    takeMapping (r, m, true);
}

void OrvaneBand::countDownFades() noexcept
{
    filters.countDownFades();
    motion1.countDownFades();
    motion2.countDownFades();
}

void OrvaneBand::publishLiveState (StageLiveState& record, double chainSampleRate) const noexcept
{
    const auto between = [] (const LinearSmoothedValue& s)
    { return s.getCurrentValue() > 0.001f && s.getCurrentValue() < 0.999f; };
    const bool transitioning = motion2.source.isRunning() || motion2.globalSource.isRunning()
                               || motion2.target.isRunning() || motion2.scope.isRunning()
                               || between (smoothers[Sm::m2Enable]) || between (smoothers[Sm::globalM2Enable]);

    live.publish (record, filters.currentType() == comb, chainSampleRate, transitioning);
}
