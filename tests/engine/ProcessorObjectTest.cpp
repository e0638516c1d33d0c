/*
 * Checks the processor as an object, without rendering audio: the bus layouts it accepts, how
 * parameter gestures group into undo steps, the state a new instance holds, and whether its tables
 * of raw value pointers reach the right parameters. ProcessorProbe gives access to the internals.
 * Tests that leave parameters alone share the instance from scratch(), while those that change
 * them, or need an untouched starting state, build their own.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "support/ProcessorProbe.h"

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* name;
    Set mainIn;
    Set mainOut;
    // False leaves the bus out of the layout altogether, which is a different case from a bus that
    // is present with a disabled channel set; the sidechain field is then ignored.
    bool hasSidechainBus;
    Set sidechain;
    bool supported;
};

// The order of adding matters: the main input must be bus 0 and the sidechain bus 1, the same
// indices the processor's own buses have.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.mainIn);
    if (c.hasSidechainBus)
        layout.inputBuses.add (c.sidechain);
    layout.outputBuses.add (c.mainOut);
    return layout;
}

TheOrvaneAudioProcessor& scratch()
{
    // Built on the first call rather than at program start, then kept for the rest of the run, so
    // a state changed through it would carry over into later tests.
    static TheOrvaneAudioProcessor instance { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    return instance;
}
} // namespace

TEST (ProcessorBusLayout, AcceptsOnlyMatchingMonoOrStereoMainsWithOptionalSidechain)
{
    // The mains must be equal and either mono or stereo. The sidechain is judged separately:
    // absent, disabled, mono or stereo all pass whatever the mains are, as with mono mains and a
    // stereo sidechain, but three channels are refused.
    const LayoutCase cases[] = {
        { "stereo/stereo, sidechain off", Set::stereo(), Set::stereo(), true, Set::disabled(), true },
        { "mono/mono, sidechain off", Set::mono(), Set::mono(), true, Set::disabled(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), true, Set::disabled(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true, Set::disabled(), false },
        { "main output disabled", Set::disabled(), Set::disabled(), true, Set::disabled(), false },
        { "main input disabled", Set::disabled(), Set::stereo(), true, Set::disabled(), false },
        { "stereo mains, mono sidechain", Set::stereo(), Set::stereo(), true, Set::mono(), true },
        { "stereo mains, stereo sidechain", Set::stereo(), Set::stereo(), true, Set::stereo(), true },
        { "mono mains, stereo sidechain", Set::mono(), Set::mono(), true, Set::stereo(), true },
        { "stereo mains, 3-channel sidechain", Set::stereo(), Set::stereo(), true, Set::createLCR(), false },
        { "no sidechain bus at all", Set::stereo(), Set::stereo(), false, Set::disabled(), true },
        { "quad mains", Set::quadraphonic(), Set::quadraphonic(), true, Set::disabled(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (scratch().isBusesLayoutSupported (makeLayout (c)), c.supported) << c.name;
}

TEST (ProcessorBusLayout, StartsStereoWithDisabledStereoSidechain)
{
    auto& p = scratch();
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    // A disabled bus has an empty current layout, so the stereo set it would take when enabled has
    // to be read from its default layout.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
}

TEST (ProcessorGestures, NestedGesturesMakeOneUndoStep)
{
    // A fresh instance has no earlier undo steps, which the final canUndo check relies on.
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    auto* spread = p.apvts.getParameter (OrvaneParamIDs::spread);
    auto* drive = p.apvts.getParameter (OrvaneParamIDs::globalDrive);
    ASSERT_NE (spread, nullptr);
    ASSERT_NE (drive, nullptr);
    const auto spreadBefore = spread->getValue();
    const auto driveBefore = drive->getValue();

    // The drive gesture opens and closes inside the spread gesture, so the depth runs 1, 2, 1, 0.
    // The step belongs to the outermost pair; starting a new one at depth 2 would split the two
    // values.
    spread->beginChangeGesture();
    drive->beginChangeGesture();
    spread->setValueNotifyingHost (0.9f);
    drive->setValueNotifyingHost (0.7f);
    drive->endChangeGesture();
    spread->endChangeGesture();
    EXPECT_EQ (ProcessorProbe (p).gestureDepth, 0);

    // The value tree takes parameter changes on its own timer; let it flush.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    ASSERT_TRUE (ProcessorProbe (p).undoManager.canUndo());
    // One undo must restore both parameters, and nothing may be left to undo after it.
    ProcessorProbe (p).undoManager.undo();
    EXPECT_FLOAT_EQ (spread->getValue(), spreadBefore);
    EXPECT_FLOAT_EQ (drive->getValue(), driveBefore);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
}

// The value tree takes values on its own timer; two gestures that end before it
// runs must still be two undo steps, each holding only its own values.
TEST (ProcessorGestures, QuickSuccessiveGesturesAreOneUndoStepEach)
{
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    auto* spread = p.apvts.getParameter (OrvaneParamIDs::spread);
    auto* drive = p.apvts.getParameter (OrvaneParamIDs::globalDrive);
    const auto spreadBefore = spread->getValue();
    const auto driveBefore = drive->getValue();

    // Runs a complete gesture with a normalised value from 0 to 1. No message loop runs between
    // two calls, so the value tree's timer gets no chance to separate them.
    const auto gesture = [] (juce::RangedAudioParameter* parameter, float value)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    };
    gesture (spread, 0.9f);
    gesture (drive, 0.7f);

    // Counted before any dispatch loop has run: both steps must already exist when the second
    // gesture has ended.
    ASSERT_EQ (ProcessorProbe (p).undoManager.getUndoDescriptions().size(), 2);
    // Undo goes backwards through the gestures: the first takes back drive alone and leaves spread
    // at 0.9, the second takes back spread.
    ProcessorProbe (p).undoManager.undo();
    EXPECT_FLOAT_EQ (spread->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (drive->getValue(), driveBefore);
    ProcessorProbe (p).undoManager.undo();
    EXPECT_FLOAT_EQ (spread->getValue(), spreadBefore);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());

    ProcessorProbe (p).undoManager.redo();
    ProcessorProbe (p).undoManager.redo();
    EXPECT_FLOAT_EQ (spread->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (drive->getValue(), 0.7f);

    // A change made outside any gesture stays in the step before the next gesture.
    spread->setValueNotifyingHost (0.2f);
    gesture (drive, 0.1f);
    // Spread went from 0.9 to 0.2 before the drive gesture began. Had that change been counted
    // into the gesture's step, this undo would also put spread back to 0.9.
    ProcessorProbe (p).undoManager.undo();
    EXPECT_FLOAT_EQ (drive->getValue(), 0.7f);
    EXPECT_FLOAT_EQ (spread->getValue(), 0.2f);
}

TEST (ProcessorGestures, UnmatchedEndNeverGoesBelowZeroNorBeginsATransaction)
{
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    // The listener callback is called directly, so that an end can arrive without a begin. A depth
    // of -1 here would make the next begin reach 0 instead of 1 and upset the grouping from then
    // on.
    p.parameterGestureChanged (0, false);
    EXPECT_EQ (ProcessorProbe (p).gestureDepth, 0);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());

    p.parameterGestureChanged (0, true);
    p.parameterGestureChanged (1, true);
    EXPECT_EQ (ProcessorProbe (p).gestureDepth, 2);
    p.parameterGestureChanged (1, false);
    p.parameterGestureChanged (0, false);
    // The two earlier ends have already brought the depth from 2 to 0; this surplus one must leave
    // it there.
    p.parameterGestureChanged (0, false);
    EXPECT_EQ (ProcessorProbe (p).gestureDepth, 0);
}

TEST (ProcessorObject, ScratchInstanceStartsEmptyAndAtDefaults)
{
    // Needs its own instance, because the shared one may have been used by other tests by now.
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    EXPECT_TRUE (ProcessorProbe (p).slotASnapshot.empty());
    EXPECT_TRUE (ProcessorProbe (p).slotBSnapshot.empty());
    EXPECT_TRUE (ProcessorProbe (p).slotAActive);
    EXPECT_EQ (p.getPresetManager().slotAIdentity.origin, 0);
    EXPECT_EQ (p.getPresetManager().slotBIdentity.origin, 0);
    EXPECT_TRUE (ProcessorProbe (p).tooltipsEnabled.load());
    EXPECT_FALSE (ProcessorProbe (p).analysisActive.load());
    EXPECT_FALSE (ProcessorProbe (p).metersActive.load());
    EXPECT_FALSE (ProcessorProbe (p).chain.stageLiveStatesWanted.load());
    EXPECT_DOUBLE_EQ (ProcessorProbe (p).lastEditorCloseTime, -1.0);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());

    // Both values are normalised, so one comparison serves parameters of any range; the name tells
    // which one failed.
    for (auto* parameter : p.getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (64);

    // These pointers are dereferenced without a check by the helpers that set raw values, so a
    // null entry would crash there. The number of entries comes from the tables themselves, which
    // keeps this check valid when a parameter is added.
    for (auto* raw : ProcessorProbe (p).globalParamPointers)
        EXPECT_NE (raw, nullptr);
    for (auto& row : ProcessorProbe (p).stageParamPointers)
        for (auto* raw : row)
            EXPECT_NE (raw, nullptr);
}

TEST (ProcessorObject, PlainOverrides)
{
    auto& p = scratch();
    EXPECT_EQ (p.getName(), "The Orvane");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // With a single program, index 3 is out of range: the call must be harmless and the current
    // program stay 0. Likewise a name asked for at index 5 comes back empty.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), juce::String());
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter (OrvaneParamIDs::pluginBypass));
}

TEST (ProcessorObject, PointerTablesReachTheNamedParameters)
{
    auto& p = scratch();
    // Compares addresses rather than values, since different parameters can hold equal values and
    // would hide a shifted table. These are samples from the tables; that no entry is null is
    // checked in ScratchInstanceStartsEmptyAndAtDefaults.
    EXPECT_EQ (ProcessorProbe (p).globalParamPointers[TheOrvaneAudioProcessor::gFocusHz],
               p.apvts.getRawParameterValue (OrvaneParamIDs::focusHz));
    EXPECT_EQ (ProcessorProbe (p).globalParamPointers[TheOrvaneAudioProcessor::gMotionIntensityPercent],
               p.apvts.getRawParameterValue (OrvaneParamIDs::globalMotionIntensityPercent));
    EXPECT_EQ (ProcessorProbe (p).globalParamPointers[TheOrvaneAudioProcessor::gOutputTrimDb],
               p.apvts.getRawParameterValue (OrvaneParamIDs::outputTrimDb));
    EXPECT_EQ (ProcessorProbe (p).globalParamPointers[TheOrvaneAudioProcessor::gDriftMix],
               p.apvts.getRawParameterValue (OrvaneParamIDs::driftMix));
    // Rows count from 0 but the stage numbers in the IDs count from 1, so row 2 belongs to stage3.
    EXPECT_EQ (ProcessorProbe (p).stageParamPointers[2][TheOrvaneAudioProcessor::sFilterMode],
               p.apvts.getRawParameterValue ("stage3_filterMode"));
    EXPECT_EQ (ProcessorProbe (p).stageParamPointers[7][TheOrvaneAudioProcessor::sMixPercent],
               p.apvts.getRawParameterValue ("stage8_mixPercent"));
    // Some IDs carry the stage number at the end instead of in the prefix. Rows 0 and 7 cover
    // stages 1 and 8 of this second form.
    EXPECT_EQ (ProcessorProbe (p).stageParamPointers[0][TheOrvaneAudioProcessor::sSidechainTarget],
               p.apvts.getRawParameterValue ("stageSidechainTarget1"));
    EXPECT_EQ (ProcessorProbe (p).stageParamPointers[7][TheOrvaneAudioProcessor::sM2PhaseOffsetDegrees],
               p.apvts.getRawParameterValue ("stageM2PhaseOffsetDegrees8"));
}
