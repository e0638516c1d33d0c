/*
 * Checks which parameters the Motion controls stand for, and which of them are dimmed or out of
 * use, for a given view. Each test builds a view by hand, passes it with a filter type to
 * bindingFor(), and compares the fields of the returned record. No component or processor is
 * built, so a failure here points at the rule itself and not at layout, attachments or timing.
 */
#include "engine/filters/FilterOutputs.h"
#include "ui/stages/StageInspectorComponent.h"

#include <gtest/gtest.h>

// The Motion cluster's binding, computed from a view and a filter type alone.
namespace
{
using Inspector = StageInspectorComponent;
using Slot = OrvaneParameterSlots;

// Sets the four fields these tests vary and leaves the rest of the view at its defaults. Target
// and source are the plain choice indices, and m1SyncOn matters in just one group of cases below,
// so it is off unless asked for.
Inspector::MotionView viewOf (bool m2, int target, int source, bool m1SyncOn = false)
{
    Inspector::MotionView view;
    view.m2View = m2;
    view.target = target;
    view.source = source;
    view.m1SyncOn = m1SyncOn;
    return view;
}
} // namespace

TEST (StageMotionBinding, EachLayerBindsItsOwnParameters)
{
    // The two halves differ only in the m2View flag, so any difference between the bindings comes
    // from the chosen layer. Depth is left to the next test, since it depends on the target too.
    const auto m1 = Inspector::bindingFor (viewOf (false, 0, 0), FilterTypes::lowpass);
    EXPECT_FALSE (m1.m2);
    EXPECT_EQ (m1.source, Slot::sMotionSource);
    EXPECT_EQ (m1.target, Slot::sMotionTarget);
    EXPECT_EQ (m1.rate, Slot::sModRateHz);
    EXPECT_EQ (m1.tempoSync, Slot::sM1TempoSync);
    EXPECT_EQ (m1.division, Slot::sM1SyncDivision);
    EXPECT_EQ (m1.phase, Slot::sM1PhaseOffsetDegrees);
    EXPECT_EQ (m1.globalSource, Slot::gGlobalMotionSource);
    EXPECT_EQ (m1.globalRate, Slot::gGlobalModRateHz);
    EXPECT_EQ (m1.globalTempoSync, Slot::gGlobalModTempoSync);
    EXPECT_EQ (m1.globalDivision, Slot::gGlobalModSyncDivision);

    // A slot left on the first layer here would make a control in the second view edit Motion 1,
    // so every slot is compared, the global ones included.
    const auto m2 = Inspector::bindingFor (viewOf (true, 0, 0), FilterTypes::lowpass);
    EXPECT_TRUE (m2.m2);
    EXPECT_EQ (m2.source, Slot::sM2Source);
    EXPECT_EQ (m2.target, Slot::sM2Target);
    EXPECT_EQ (m2.rate, Slot::sM2RateHz);
    EXPECT_EQ (m2.tempoSync, Slot::sM2TempoSync);
    EXPECT_EQ (m2.division, Slot::sM2SyncDivision);
    EXPECT_EQ (m2.phase, Slot::sM2PhaseOffsetDegrees);
    EXPECT_EQ (m2.globalSource, Slot::gGlobalM2Source);
    EXPECT_EQ (m2.globalRate, Slot::gGlobalM2RateHz);
    EXPECT_EQ (m2.globalTempoSync, Slot::gGlobalM2TempoSync);
    EXPECT_EQ (m2.globalDivision, Slot::gGlobalM2SyncDivision);
}

TEST (StageMotionBinding, DepthTargetAndPhaseFollowTheViewAndTheFilterType)
{
    // The rows fill these fields by position. The last four are all booleans, so a swapped pair
    // still compiles; keep them in the order target dimmed, target suspended, depth dimmed, phase
    // usable.
    struct Case
    {
        bool m2;
        int target, source, type;
        bool m1SyncOn;
        // Target 0 takes the layer's frequency depth, while the other targets in the table take
        // its amount. Kind, stage slot and global slot must change together: the kind says how the
        // depth is to be read, and the slots say where it is kept.
        Inspector::ModDepthBindingKind kind;
        Slot::StageParam depth;
        Slot::GlobalParam globalDepth;
        // Suspended is narrower than dimmed. A target the filter type has no use for dims the
        // depth as well, but a suspended one leaves the depth undimmed.
        bool targetDimmed, targetSuspended, depthDimmed, phaseUsable;
    };
    using F = FilterTypes;
    // clang-format off
    const Case cases[] = {
        // Frequency: a swing in hertz, never dimmed.
        { false, 0, 0, F::comb, false, Inspector::m1FrequencyDepth, Slot::sModDepthHz, Slot::gGlobalModDepthHz, false, false, false, true },
        { true, 0, 0, F::comb, false, Inspector::m2FrequencyDepth, Slot::sM2FrequencyDepthHz, Slot::gGlobalM2FrequencyDepthHz, false, false, false, true },
        // Stereo Skew: an amount, used by every type.
        { false, 1, 0, F::notch, false, Inspector::m1Amount, Slot::sMotionAmount, Slot::gGlobalMotionAmount, false, false, false, true },
        // Formant Amount and Vowel: dimmed, depth too, unless the stage is a formant.
        { false, 2, 0, F::peak, false, Inspector::m1Amount, Slot::sMotionAmount, Slot::gGlobalMotionAmount, true, false, true, true },
        { true, 3, 0, F::formant, false, Inspector::m2Amount, Slot::sM2MotionAmount, Slot::gGlobalM2MotionAmount, false, false, false, true },
        // Gain: only the shelves and the peak use it.
        { false, 4, 0, F::lowShelf, false, Inspector::m1Amount, Slot::sMotionAmount, Slot::gGlobalMotionAmount, false, false, false, true },
        { false, 4, 0, F::allPass, false, Inspector::m1Amount, Slot::sMotionAmount, Slot::gGlobalMotionAmount, true, false, true, true },
        // Motion 1 Rate: suspended (target dimmed, depth not) while Motion 1 syncs.
        { true, 5, 0, F::lowpass, true, Inspector::m2Amount, Slot::sM2MotionAmount, Slot::gGlobalM2MotionAmount, true, true, false, true },
        { true, 5, 0, F::lowpass, false, Inspector::m2Amount, Slot::sM2MotionAmount, Slot::gGlobalM2MotionAmount, false, false, false, true },
        // Sample & Hold and Smooth Random keep no phase.
        { false, 0, 5, F::lowpass, false, Inspector::m1FrequencyDepth, Slot::sModDepthHz, Slot::gGlobalModDepthHz, false, false, false, false },
        { true, 6, 6, F::bandpass, false, Inspector::m2Amount, Slot::sM2MotionAmount, Slot::gGlobalM2MotionAmount, false, false, false, false },
        { false, 0, 4, F::lowpass, false, Inspector::m1FrequencyDepth, Slot::sModDepthHz, Slot::gGlobalModDepthHz, false, false, false, true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Names the inputs in a failure, because the cases share one loop and the expectations
        // alone would not tell which row broke.
        SCOPED_TRACE (juce::String ("m2 ") + (c.m2 ? "on" : "off") + ", target " + juce::String (c.target) + ", source "
                      + juce::String (c.source) + ", type " + juce::String (c.type));
        // For example, the second layer with target 5 gives a dimmed, suspended target when
        // m1SyncOn is set, and neither when it is clear, with the same slots both times.
        const auto b = Inspector::bindingFor (viewOf (c.m2, c.target, c.source, c.m1SyncOn), c.type);
        EXPECT_EQ (b.depthKind, c.kind);
        EXPECT_EQ (b.depth, c.depth);
        EXPECT_EQ (b.globalDepth, c.globalDepth);
        EXPECT_EQ (b.targetDimmed, c.targetDimmed);
        EXPECT_EQ (b.targetSuspended, c.targetSuspended);
        EXPECT_EQ (b.depthDimmed, c.depthDimmed);
        // Depends on the source: 5 and 6 give false in either layer, while 4, just below them,
        // still gives true.
        EXPECT_EQ (b.phaseUsable, c.phaseUsable);
    }
}
