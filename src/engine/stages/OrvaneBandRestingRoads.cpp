// The resting, chunk and settled roads of a stage: blocks in which no target, scope or
// source crossfade of the modulation runs. They leave out the terms that are zero for the
// whole block and take what holds for the block once, and give the general road's bits.
// A settled block (every smoother at rest, no layer or sidechain moving anything) maps
// and computes its coefficients once.

#include "engine/stages/OrvaneBand.h"

#include "engine/common/Lanes.h"
#include "engine/motion/MotionLayer.h"
#include "engine/motion/MotionShapes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

bool OrvaneBand::modulationResting() const noexcept { return ! (motion1.choiceFading() || motion2.choiceFading()); }

void OrvaneBand::processResting (float* const* channels, int numChannels, int numSamples,
                                 const StageBlockInputs& inputs, bool mixOff, bool mixFull) noexcept
{
    StageModulation modulation;
    const auto choices = restingChoices();
    // Smoothers at rest give their targets all block long, and with no fade running
    // there is nothing to count down: both are then taken once for the block.
    const bool smoothersResting = smoothers.resting();
    const bool fadesIdle = filters.fadesIdle();
    const auto step =
        [&] (int i, const Values& smoothed, const ModulationMapping::RestingBase& base, const PhaseSteps& steps)
    {
        computeRestingModulation (i, i == numSamples - 1, base, inputs, choices, steps, modulation);
        filters.filterSample (channels, numChannels, i, smoothed, modulation, mixOff, mixFull);
        if (! fadesIdle)
            filters.countDownFades();
    };

    // Fully at rest, with one family heard throughout: a chunk of samples is taken in
    // passes (modulation, coefficients, filter steps, saturation), so that work no
    // sample waits on from the one before runs side by side instead of each sample
    // waiting at the end of the one before.
    if (smoothersResting && filters.oneFamilyHeard())
    {
        const auto held = smoothers.advance();
        const auto heldBase = restingBase (held, numChannels, inputs, choices);
        const auto steps = phaseSteps (choices, &heldBase);
        const bool inLanes = restingChunkApplies (steps);
        filters.tapSwitchActive = false;
        if (numSamples > 0 && settledBlock (choices, heldBase, steps))
        {
            processSettled (channels, numChannels, numSamples, held, heldBase, inputs, choices, steps, mixOff, mixFull);
            return;
        }
        for (int start = 0; start < numSamples; start += kChunk)
        {
            const int count = std::min (kChunk, numSamples - start);
            if (inLanes)
                computeRestingChunk (start, count, numSamples, heldBase, inputs, choices, steps);
            else
                for (int k = 0; k < count; ++k)
                    computeRestingModulation (start + k, start + k == numSamples - 1, heldBase, inputs, choices, steps,
                                              chunk->chunkModulation[k]);
            filters.filterChunk (channels, numChannels, start, count, held, inLanes, mixOff, mixFull);
        }
    }
    else if (smoothersResting)
    {
        const auto held = smoothers.advance();
        const auto heldBase = restingBase (held, numChannels, inputs, choices);
        const auto steps = phaseSteps (choices, &heldBase);
        for (int i = 0; i < numSamples; ++i)
            step (i, held, heldBase, steps);
    }
    else
    {
        const auto steps = phaseSteps (choices, nullptr);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto smoothed = smoothers.advance();
            step (i, smoothed, restingBase (smoothed, numChannels, inputs, choices), steps);
        }
    }
}

ModulationMapping::RestingChoices OrvaneBand::restingChoices() const noexcept
{
    using namespace ModulationMapping;
    const auto target = [] (int t, int count) { return t >= 0 && t < count ? t : -1; };
    // A smoother that rests at 0 gives 0 for the whole block.
    const auto restsAtZero = [] (const LinearSmoothedValue& s)
    { return ! s.isSmoothing() && s.getTargetValue() == 0.0f; };

    RestingChoices c;
    c.m1Target = target (motion1.target.current, kNumM1Targets);
    c.m2Target = target (motion2.target.current, kNumM2Targets);
    c.sidechainTarget = target (settings.stageSidechainTarget, kNumM1Targets);
    c.m1Global = motion1.scope.current;
    c.m2Global = motion2.scope.current;

    // A frequency target takes a layer's depth in Hz, every other target its amount.
    const auto& d = blockDepths;
    if (c.m1Target == targetFrequency)
        c.m1Silent = (c.m1Global ? d.globalM1DepthHz : d.stageM1DepthHz) == 0.0f;
    else
        c.m1Silent = restsAtZero (smoothers[c.m1Global ? Sm::globalMotionAmount : Sm::motionAmount]);

    const bool m2Off = restsAtZero (smoothers[c.m2Global ? Sm::globalM2Enable : Sm::m2Enable]);
    if (c.m2Target == targetFrequency)
        c.m2Silent = m2Off || (c.m2Global ? d.globalM2DepthHz : d.stageM2DepthHz) == 0.0f;
    else
        c.m2Silent = m2Off || restsAtZero (smoothers[c.m2Global ? Sm::globalM2MotionAmount : Sm::m2MotionAmount]);
    c.settle();
    return c;
}

ModulationMapping::RestingBase OrvaneBand::restingBase (const Values& smoothed, int numChannels,
                                                        const StageBlockInputs& inputs,
                                                        const ModulationMapping::RestingChoices& choices) const noexcept
{
    return ModulationMapping::restingBase (mappingInputs (smoothed, numChannels, inputs), choices);
}

OrvaneBand::PhaseSteps OrvaneBand::phaseSteps (const ModulationMapping::RestingChoices& c,
                                               const ModulationMapping::RestingBase* heldBase) const noexcept
{
    const auto& m2RateSmoother = smoothers[Sm::m2Rate];
    PhaseSteps steps;
    // A smoother at rest gives its target every sample, so its step holds.
    steps.m2Holds = ! m2RateSmoother.isSmoothing();
    if (steps.m2Holds)
        steps.m2 = MotionPhase::stepAt (m2RateSmoother.getTargetValue(), phaseStepScale);

    // The mapping gives the base's rates unchanged unless Motion 2 moves Motion 1's rate.
    steps.m1Holds = heldBase != nullptr && ! (c.m2Moves() && c.m2Target == ModulationMapping::targetM1Rate);
    if (steps.m1Holds)
    {
        steps.m1 = MotionPhase::stepAt (heldBase->stageRateHz, phaseStepScale);
        steps.globalM1 = MotionPhase::stepAt (heldBase->globalRateHz, phaseStepScale);
    }
    return steps;
}

void OrvaneBand::computeRestingModulation (int i, bool lastSample, const ModulationMapping::RestingBase& base,
                                           const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& c,
                                           const PhaseSteps& steps, StageModulation& m) noexcept
{
    const float off1 = motion1.phaseOffset.advance();
    const float p2 = motion2.phase.cycles();
    motion2.phase.advance (m2Step (steps));
    const float off2 = motion2.phaseOffset.advance();

    // The stage values of a random source are always taken, since taking them steps its
    // stream; the rest only where they count.
    MotionValues motion;
    const int m2Type = motion2.source.current;
    const bool m2Counts = ! c.m2Silent || lastSample;
    if (MotionShapes::isRandom (m2Type) || (! c.m2Global && m2Counts))
        motion.m2Stage = motion2.random.evaluate (
            m2Type, MotionShapes::isRandom (m2Type) ? p2 : MotionShapes::wrap (p2 + off2));
    if (c.m2Global && m2Counts && inputs.globalM2 != nullptr)
        motion.m2Global = inputs.globalM2->valueAt (motion2.globalSource.current, globalM2Phase (inputs, i, off2), i);

    const float p1 = motion1.phase.cycles();
    const int m1Type = motion1.source.current;
    const bool m1Counts = ! c.m1Silent || lastSample;
    if (MotionShapes::isRandom (m1Type) || (! c.m1Global && m1Counts))
        motion.m1Stage = motion1.random.evaluate (
            m1Type, MotionShapes::isRandom (m1Type) ? p1 : MotionShapes::wrap (p1 + off1));
    if (c.m1Global && m1Counts && inputs.globalM1 != nullptr)
        motion.m1Global = inputs.globalM1->valueAt (motion1.globalSource.current,
                                                    MotionShapes::wrap (globalM1StagePhase.cycles() + off1), i);

    const auto r = ModulationMapping::computeResting (base, c, motion, inputs.intensityAt (i), inputs.envelopeAt (i),
                                                      &skewFactors);

    // Only the phase of the scope in effect moves anything: the stage phase stands still
    // in global scope, and the running global phase starts every block afresh.
    if (c.m1Global)
        globalM1StagePhase.advance (steps.m1Holds ? steps.globalM1
                                                  : MotionPhase::stepAt (r.globalM1RateHz, phaseStepScale));
    else
        motion1.phase.advance (steps.m1Holds ? steps.m1 : MotionPhase::stepAt (r.stageM1RateHz, phaseStepScale));

    takeMapping (r, m, lastSample);
}

namespace
{
// The shape phases of four positions side by side in 64-bit lanes (low, then high): their
// top 24 bits as floats (exactly, as cycles takes them) plus the offset, with wrap's answer
// for [0, 2) as a choice.
inline void fourShapePhases (Lanes::DoubleBits2 low, Lanes::DoubleBits2 high, float offset, float* phases) noexcept
{
    using Lanes::Float4;
    const Float4 zero {}, one = zero + 1.0f, two = zero + 2.0f;
    const Float4 x = Lanes::toFloats (Lanes::lowWords (low >> 40, high >> 40)) * 0x1p-24f + offset;
    if (Lanes::allOf ((x >= zero) & (x < two)))
        Lanes::store (phases, x < one ? x : x - one);
    else
        for (int j = 0; j < 4; ++j)
            phases[j] = MotionShapes::wrap (x[j]);
}

// The shape phases of count samples of a layer whose phase moves by a held step: each
// the phase before the sample's step plus the offset, wrapped. Returns the phase after.
// A silent layer's values are read only on the block's last sample (lastOnly: the chunk
// holds it, else none): only that phase is taken.
MotionPhase shapePhases (MotionPhase phase, MotionPhase::Step step, float offset, int count, float* phases, bool silent,
                         bool lastOnly) noexcept
{
    if (silent)
    {
        if (lastOnly && count > 0)
            phases[count - 1] = MotionShapes::wrap (phase.advancedBy (step, (std::uint64_t) count - 1).cycles()
                                                    + offset);
        return phase.advancedBy (step, (std::uint64_t) std::max (0, count));
    }
    // Four at a time.
    using Lanes::DoubleBits2;
    const std::uint64_t p = phase.position;
    DoubleBits2 low { p, p + step }, high { p + 2 * step, p + 3 * step };
    const DoubleBits2 fourSteps = DoubleBits2 {} + 4 * step;
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        fourShapePhases (low, high, offset, phases + k);
        low += fourSteps;
        high += fourSteps;
    }
    phase = phase.advancedBy (step, (std::uint64_t) k);
    for (; k < count; ++k)
    {
        phases[k] = MotionShapes::wrap (phase.cycles() + offset);
        phase.advance (step);
    }
    return phase;
}

// The shape phases of count samples of a layer in its stage's scope whose phase moves by
// each sample's own step, from its rate (Motion 2 on Motion 1's rate): the positions one
// after another, then their phases four at a time as shapePhases takes them. Returns the
// phase after.
MotionPhase steppedShapePhases (MotionPhase phase, const float* rateHz, double stepScale, float offset, int count,
                                float* phases, bool silent, bool lastOnly) noexcept
{
    constexpr int kMaxCount = ModulationMapping::RestingLanes::kMaxLanes;
    alignas (16) std::uint64_t positions[kMaxCount];
    count = std::clamp (count, 0, kMaxCount);
    std::uint64_t position = phase.position;
    for (int k = 0; k < count; ++k)
    {
        positions[k] = position;
        position += MotionPhase::stepAt (rateHz[k], stepScale);
    }
    if (silent)
    {
        if (lastOnly && count > 0)
            phases[count - 1] = MotionShapes::wrap (MotionPhase { positions[count - 1] }.cycles() + offset);
        return { position };
    }

    using Lanes::DoubleBits2;
    int k = 0;
    for (; k + 4 <= count; k += 4)
        fourShapePhases (Lanes::load<DoubleBits2> (positions + k), Lanes::load<DoubleBits2> (positions + k + 2), offset,
                         phases + k);
    for (; k < count; ++k)
        phases[k] = MotionShapes::wrap (MotionPhase { positions[k] }.cycles() + offset);
    return { position };
}
} // namespace

bool OrvaneBand::restingChunkApplies (const PhaseSteps& steps) const noexcept
{
    return steps.m2Holds && motion1.phaseOffset.remaining == 0 && motion2.phaseOffset.remaining == 0;
}

void OrvaneBand::computeRestingChunk (int start, int count, int numSamples, const ModulationMapping::RestingBase& base,
                                      const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& c,
                                      const PhaseSteps& steps) noexcept
{
    auto& lanes = chunk->restingLanes;
    // With no ramp running the offsets hold (advance then changes nothing).
    const float off1 = motion1.phaseOffset.advance();
    const float off2 = motion2.phaseOffset.advance();
    // Lanes past the chunk's samples hold earlier values, which nothing reads. A silent
    // layer's value is read only on the block's last sample, for the live values.
    const int laneCount = (count + 3) & ~3;
    const bool lastChunk = start + count == numSamples;
    const auto counts = [&] (bool silent, int k) { return ! silent || start + k == numSamples - 1; };

    // A layer's periodic shape (in either scope) is evaluated over the chunk in lanes, at
    // the phases gathered sample by sample.
    const auto shape = [&] (bool silent, int type, const float* phases, float* values)
    {
        if (! silent)
            MotionShapes::periodicLanes (type, phases, values, laneCount);
        else if (lastChunk)
            values[count - 1] = MotionShapes::periodic (type, phases[count - 1]);
    };

    // Sample by sample what carries from one sample to the next: the phases and the random
    // streams, which step in either scope (a stage's random source steps even while the
    // layer runs in global scope). The layers' streams and phases are their own, so one
    // layer's samples are taken before the other's; Motion 2 first, as its values may move
    // Motion 1's rate. A random value that moves nothing is taken only where
    // computeRestingModulation takes it.
    const int m2Type = motion2.source.current;
    const int m2GlobalType = motion2.globalSource.current;
    const bool m2StageRandom = MotionShapes::isRandom (m2Type);
    const auto* global2 = c.m2Global ? inputs.globalM2 : nullptr;
    const bool m2Shaped = c.m2Global ? global2 != nullptr && ! MotionShapes::isRandom (m2GlobalType) : ! m2StageRandom;
    MotionPhase shared2 = global2 != nullptr
                              ? global2->phase.advancedBy (inputs.globalM2Increment, (std::uint64_t) start)
                              : MotionPhase {};
    // The usual case, a periodic source in the stage's own scope, needs only its phases.
    const bool m2StageShaped = ! c.m2Global && m2Shaped;
    if (m2StageShaped)
        motion2.phase = shapePhases (motion2.phase, steps.m2, off2, count, chunk->chunkPhases2, c.m2Silent, lastChunk);
    for (int k = 0; k < (m2StageShaped ? 0 : count); ++k)
    {
        const float p2 = motion2.phase.cycles();
        motion2.phase.advance (steps.m2);
        const float stageValue = m2StageRandom ? motion2.random.evaluate (m2Type, p2) : 0.0f;
        if (! c.m2Global)
        {
            if (m2Shaped)
                chunk->chunkPhases2[k] = MotionShapes::wrap (p2 + off2);
            else
                lanes.motion2[k] = stageValue;
        }
        else if (m2Shaped)
        {
            chunk->chunkPhases2[k] = MotionShapes::wrap (shared2.cycles() + off2);
            shared2.advance (inputs.globalM2Increment);
        }
        else
        {
            lanes.motion2[k] = global2 != nullptr && counts (c.m2Silent, k)
                                   ? global2->valueAt (m2GlobalType, 0.0f, start + k)
                                   : 0.0f;
        }
    }
    if (m2Shaped)
        shape (c.m2Silent, c.m2Global ? m2GlobalType : m2Type, chunk->chunkPhases2, lanes.motion2);

    // Motion 1's phase steps: held, or each sample's from the rate Motion 2 leaves it.
    const bool rateMoves = ! steps.m1Holds;
    float rates[ModulationMapping::RestingLanes::kMaxLanes];
    if (rateMoves)
        ModulationMapping::restingRateLanes (base, c, lanes.motion2, laneCount, rates);
    const MotionPhase::Step heldStep = c.m1Global ? steps.globalM1 : steps.m1;

    const int m1Type = motion1.source.current;
    const int m1GlobalType = motion1.globalSource.current;
    const bool m1StageRandom = MotionShapes::isRandom (m1Type);
    const auto* global1 = c.m1Global ? inputs.globalM1 : nullptr;
    const bool m1Shaped = c.m1Global ? global1 != nullptr && ! MotionShapes::isRandom (m1GlobalType) : ! m1StageRandom;
    const bool m1StageShaped = ! c.m1Global && m1Shaped && ! rateMoves;
    // With its rate moved by Motion 2, the same phases from each sample's step.
    const bool m1StageStepped = ! c.m1Global && m1Shaped && rateMoves;
    if (m1StageShaped)
        motion1.phase = shapePhases (motion1.phase, heldStep, off1, count, chunk->chunkPhases1, c.m1Silent, lastChunk);
    else if (m1StageStepped)
        motion1.phase = steppedShapePhases (motion1.phase, rates, phaseStepScale, off1, count, chunk->chunkPhases1,
                                            c.m1Silent, lastChunk);
    for (int k = 0; k < (m1StageShaped || m1StageStepped ? 0 : count); ++k)
    {
        const float p1 = motion1.phase.cycles();
        const float stageValue = m1StageRandom ? motion1.random.evaluate (m1Type, p1) : 0.0f;
        const auto step = rateMoves ? MotionPhase::stepAt (rates[k], phaseStepScale) : heldStep;
        if (c.m1Global)
        {
            // The stage phase stands still; the running global one moves.
            if (m1Shaped)
                chunk->chunkPhases1[k] = MotionShapes::wrap (globalM1StagePhase.cycles() + off1);
            else
                lanes.motion1[k] = global1 != nullptr && counts (c.m1Silent, k)
                                       ? global1->valueAt (m1GlobalType, 0.0f, start + k)
                                       : 0.0f;
            globalM1StagePhase.advance (step);
        }
        else
        {
            if (m1Shaped)
                chunk->chunkPhases1[k] = MotionShapes::wrap (p1 + off1);
            else
                lanes.motion1[k] = stageValue;
            motion1.phase.advance (step);
        }
    }
    if (m1Shaped)
        shape (c.m1Silent, c.m1Global ? m1GlobalType : m1Type, chunk->chunkPhases1, lanes.motion1);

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

    takeRestingLanes (count, laneCount, lastChunk, base, c);
}

void OrvaneBand::takeRestingLanes (int count, int laneCount, bool lastChunk, const ModulationMapping::RestingBase& base,
                                   const ModulationMapping::RestingChoices& c) noexcept
{
    auto& lanes = chunk->restingLanes;
    // The filters read the channel frequencies and the gain (from the lanes, or the comb and
    // formant from the samples' records), and the formant its values; the rest of a
    // sample's modulation only feeds the live values.
    const bool formantHeard = filters.formantHeard();
    ModulationMapping::computeRestingLanes (base, c, formantHeard, lanes, laneCount, &skewFactors);

    if (filters.chunkReadsModulation())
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
        }
    live.takeFrequencies (lanes.frequencyHz, count);

    // The live values keep the block's last sample: its whole mapping, once. They are
    // taken whether or not this block publishes them, since a block without samples
    // publishes them as they stand.
    if (lastChunk)
    {
        const int k = count - 1;
        const MotionValues motion { lanes.motion1[k], lanes.motion1[k], lanes.motion2[k], lanes.motion2[k] };
        live.takeSample (
            ModulationMapping::computeResting (base, c, motion, lanes.intensity[k], lanes.envelope[k], &skewFactors));
    }
}

bool OrvaneBand::settledBlock (const ModulationMapping::RestingChoices& c, const ModulationMapping::RestingBase& base,
                               const PhaseSteps& steps) const noexcept
{
    using namespace ModulationMapping;
    if (c.m1Moves() || c.m2Moves() || ! steps.m1Holds || ! settledRoadAllowed)
        return false;
    if (c.sidechainTarget < 0)
        return true;

    // The envelope, intensity and factors are finite: with a factor at zero the term is a
    // zero on every sample, of a sign that may change. Added to a sum that starts at +0
    // (gain, vowel) or to a base other than -0 it changes nothing.
    const float* f = base.sidechainFactors;
    if (! (f[0] == 0.0f || f[1] == 0.0f || f[2] == 0.0f))
        return false;
    const float addedTo = c.sidechainTarget == targetFrequency       ? base.frequencyHz
                          : c.sidechainTarget == targetStereoSkew    ? base.stereoSkewOctaves
                          : c.sidechainTarget == targetFormantAmount ? base.formantAmount
                                                                     : 1.0f;
    return ! (addedTo == 0.0f && std::signbit (addedTo));
}

void OrvaneBand::processSettled (float* const* channels, int numChannels, int numSamples, const Values& held,
                                 const ModulationMapping::RestingBase& base, const StageBlockInputs& inputs,
                                 const ModulationMapping::RestingChoices& choices, const PhaseSteps& steps, bool mixOff,
                                 bool mixFull) noexcept
{
    const auto modulation = settleBlock (numSamples, base, inputs, choices, steps);
    filters.filterSettled (channels, numChannels, numSamples, held, modulation, mixOff, mixFull);
}

StageModulation OrvaneBand::settleBlock (int numSamples, const ModulationMapping::RestingBase& base,
                                         const StageBlockInputs& inputs,
                                         const ModulationMapping::RestingChoices& choices,
                                         const PhaseSteps& steps) noexcept
{
    lastBlockSettled = true;
    const auto motion = advanceSettledMotion (numSamples, inputs, choices, steps);
    const int last = numSamples - 1;
    const auto r = ModulationMapping::computeResting (base, choices, motion, inputs.intensityAt (last),
                                                      inputs.envelopeAt (last), &skewFactors);
    // Every sample's frequency is this one: the range takes it once.
    live.takeFrequency (r.frequencyHz);
    live.takeSample (r);
    return r;
}

bool OrvaneBand::takeSettledLane (int numSamples, const StageBlockInputs& inputs,
                                  SettledStageLanes::Stage& stage) noexcept
{
    // The conditions under which processResting takes the settled road, checked the same
    // way (a smoother at rest advances to where it stands), and a core the lanes run.
    if (! (restingModulationAllowed && settledRoadAllowed && numSamples > 0 && blockChannels > 0 && modulationResting()
           && smoothers.resting() && filters.oneFamilyHeard() && filters.settledLanesApply()))
        return false;

    const auto choices = restingChoices();
    const auto held = smoothers.advance();
    const auto heldBase = restingBase (held, blockChannels, inputs, choices);
    const auto steps = phaseSteps (choices, &heldBase);
    if (! settledBlock (choices, heldBase, steps))
        return false;

    filters.tapSwitchActive = false;
    settledHeld = held;
    settledModulation = settleBlock (numSamples, heldBase, inputs, choices, steps);
    filters.describeSettled (blockChannels, held, settledModulation, blockMixOff, blockMixFull, stage);
    return true;
}

void OrvaneBand::finishSettled (float* const* channels, int numSamples) noexcept
{
    filters.filterSettled (channels, blockChannels, numSamples, settledHeld, settledModulation, blockMixOff,
                           blockMixFull);
}

MotionValues OrvaneBand::advanceSettledMotion (int numSamples, const StageBlockInputs& inputs,
                                               const ModulationMapping::RestingChoices& c,
                                               const PhaseSteps& steps) noexcept
{
    const int m1Type = motion1.source.current;
    const int m2Type = motion2.source.current;
    const bool m1Random = MotionShapes::isRandom (m1Type);
    const bool m2Random = MotionShapes::isRandom (m2Type);
    const int last = numSamples - 1;

    // The usual case: periodic sources, no offset glide, both increments held. The phases
    // move as computeRestingModulation moves them; nothing is evaluated before the last sample.
    if (! m1Random && ! m2Random && steps.m2Holds && motion1.phaseOffset.remaining == 0
        && motion2.phaseOffset.remaining == 0)
    {
        const auto skipped = (std::uint64_t) std::max (0, last);
        motion2.phase = motion2.phase.advancedBy (steps.m2, skipped);
        if (c.m1Global)
            globalM1StagePhase = globalM1StagePhase.advancedBy (steps.globalM1, skipped);
        else
            motion1.phase = motion1.phase.advancedBy (steps.m1, skipped);
    }
    else
    {
        for (int i = 0; i < last; ++i)
        {
            motion1.phaseOffset.advance();
            const float p2 = motion2.phase.cycles();
            motion2.phase.advance (m2Step (steps));
            motion2.phaseOffset.advance();
            // Taking a random source's value steps its stream.
            if (m2Random)
                motion2.random.evaluate (m2Type, p2);
            const float p1 = motion1.phase.cycles();
            if (m1Random)
                motion1.random.evaluate (m1Type, p1);
            if (c.m1Global)
                globalM1StagePhase.advance (steps.globalM1);
            else
                motion1.phase.advance (steps.m1);
        }
    }

    // The last sample as computeRestingModulation takes it, its values included.
    MotionValues motion;
    const float off1 = motion1.phaseOffset.advance();
    const float p2 = motion2.phase.cycles();
    motion2.phase.advance (m2Step (steps));
    const float off2 = motion2.phaseOffset.advance();
    if (m2Random || ! c.m2Global)
        motion.m2Stage = motion2.random.evaluate (m2Type, m2Random ? p2 : MotionShapes::wrap (p2 + off2));
    if (c.m2Global && inputs.globalM2 != nullptr)
        motion.m2Global = inputs.globalM2->valueAt (motion2.globalSource.current, globalM2Phase (inputs, last, off2),
                                                    last);
    const float p1 = motion1.phase.cycles();
    if (m1Random || ! c.m1Global)
        motion.m1Stage = motion1.random.evaluate (m1Type, m1Random ? p1 : MotionShapes::wrap (p1 + off1));
    if (c.m1Global && inputs.globalM1 != nullptr)
        motion.m1Global = inputs.globalM1->valueAt (motion1.globalSource.current,
                                                    MotionShapes::wrap (globalM1StagePhase.cycles() + off1), last);
    if (c.m1Global)
        globalM1StagePhase.advance (steps.globalM1);
    else
        motion1.phase.advance (steps.m1);
    return motion;
}
