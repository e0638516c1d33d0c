#include "host_robustness/RobustAudioThread.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PluginEditor.h"

#include <memory>

using namespace RobustTest;

namespace
{
using Editor = TheOrvaneAudioProcessorEditor;

// A user turning one control: a gesture with a few values in it.
void turnRandomControl (Processor& p, juce::Random& random)
{
    const auto& parameters = p.getParameters();
    auto* parameter = parameters[random.nextInt (parameters.size())];
    parameter->beginChangeGesture();
    for (int i = 0; i < 3; ++i)
        parameter->setValueNotifyingHost (random.nextFloat());
    parameter->endChangeGesture();
}

// The test only observes: relaxed loads add no ordering of their own between the
// threads, so a race in the processor cannot hide behind the test's reads.
template <typename T>
T observe (const std::atomic<T>& value)
{
    return value.load (std::memory_order_relaxed);
}

bool putOnScreenAsAHostWould() { return EditorTest::prepareDisplayAsAHostWould(); }
} // namespace

// A host opens the editor in a window and closes it again, over and over, while
// its audio thread keeps processing. Opening switches the audio thread's editor
// feeds on (and, after a long closed spell, asks for fresh analyzer displays);
// closing switches them off; processing never allocates.
TEST (RobustEditor, OpeningAndClosingWhileAudioRunsKeepsTheHandshakes)
{
    // On the heap, as a host holds it.
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);
    const bool onScreen = putOnScreenAsAHostWould();

    AudioThreadRunner audio (p, kRacingBlockSize, 21);
    ASSERT_TRUE (audio.waitForBlocks (20));

    juce::Random random (22);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // Every third opening follows a closed spell long enough for fresh displays.
        const bool longClose = round % 3 == 2;
        if (longClose)
            ProcessorProbe (p).lastEditorCloseTime = Editor::nowSeconds() - Editor::kAnalyzerResetAfterSeconds - 1.0;
        const auto resetsBefore = observe (p.getAnalyzer().analysisResetRequest);

        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (p.getActiveEditor(), editor.get());
        if (onScreen)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
            editor->setVisible (true);
        }

        EXPECT_TRUE (observe (ProcessorProbe (p).analysisActive));
        EXPECT_TRUE (observe (ProcessorProbe (p).metersActive));
        EXPECT_TRUE (observe (ProcessorProbe (p).chain.stageLiveStatesWanted));
        EXPECT_EQ (observe (p.getAnalyzer().analysisResetRequest) != resetsBefore, longClose);

        // Open: the audio thread feeds the analyzer and the meters, and serves
        // the display reset, while the user works the controls and resizes.
        const auto analysedAtOpen = observe (p.getAnalyzer().samplesAnalysed);
        ASSERT_TRUE (audio.waitForBlocks (2 + random.nextInt (4)));
        turnRandomControl (p, random);
        editor->setSize (1240 + random.nextInt (400), 772 + random.nextInt (400));
        ASSERT_TRUE (audio.waitForBlocks (2 + random.nextInt (4)));

        EXPECT_GT (observe (p.getAnalyzer().samplesAnalysed), analysedAtOpen);
        // The output meter takes the peaks on its own timer: a peak is either still
        // waiting for it or already shown.
        const auto& meter = dynamic_cast<Editor&> (*editor).outputMeter;
        EXPECT_TRUE (std::max (observe (ProcessorProbe (p).outputPeakLevels[0]),
                               observe (ProcessorProbe (p).outputPeakLevels[1]))
                         > 0.0f
                     || meter.channels[0].levelDb > OutputMeterBridge::kFloorDb);
        EXPECT_FALSE (p.getAnalyzer().isAnalysisResetPending());
        if (onScreen)
        {
            EXPECT_TRUE (editor->isShowing());
        }

        editor.reset();
        EXPECT_EQ (p.getActiveEditor(), nullptr);
        EXPECT_FALSE (observe (ProcessorProbe (p).analysisActive));
        EXPECT_FALSE (observe (ProcessorProbe (p).metersActive));
        EXPECT_FALSE (observe (ProcessorProbe (p).chain.stageLiveStatesWanted));

        // Closed: once the audio thread is past the close, the feeds stay still.
        ASSERT_TRUE (audio.waitForBlocks (2));
        const auto analysedAtClose = observe (p.getAnalyzer().samplesAnalysed);
        ProcessorProbe (p).outputPeakLevels[0].store (-1.0f);
        ProcessorProbe (p).outputPeakLevels[1].store (-1.0f);
        ASSERT_TRUE (audio.waitForBlocks (2 + random.nextInt (4)));
        EXPECT_EQ (observe (p.getAnalyzer().samplesAnalysed), analysedAtClose);
        EXPECT_EQ (observe (ProcessorProbe (p).outputPeakLevels[0]), -1.0f);
        EXPECT_EQ (observe (ProcessorProbe (p).outputPeakLevels[1]), -1.0f);
    }

    audio.stop();
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
    EXPECT_GT (audio.faults().peak, 1.0e-3f);
}

// For a few seconds the message thread does what a host and a user do at once:
// gestures on random controls, bare automation writes and state saves, while
// the audio thread processes without pause.
TEST (RobustThreads, GesturesWritesAndStateSavesForSecondsWhileAudioRuns)
{
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);

    AudioThreadRunner audio (p, kRacingBlockSize, 31);
    juce::Random random (32);
    const auto& parameters = p.getParameters();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    const int blocksAtStart = audio.blocks();
    juce::MemoryBlock saved;

    for (int i = 0; juce::Time::getMillisecondCounterHiRes() < deadline; ++i)
    {
        if (i % 4 == 0)
            turnRandomControl (p, random);
        else
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

        if (i % 64 == 0)
        {
            saved.reset();
            p.getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 0u);
        }
        if (i % 16 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    EXPECT_GT (audio.blocks(), blocksAtStart) << "the audio thread made no progress";
    audio.stop();
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
}

// Reopening soon after each close, every time as after a long closed spell:
// the display reset raised on the message thread must not touch what the audio
// thread's last analysis pass wrote (the race detector watches this closely on
// a light state, whose blocks stay within its memory of past accesses).
TEST (RobustEditor, QuickReopeningWithDisplayResetsWhileAudioRuns)
{
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    p.setBusesLayout (makeLayout (Set::stereo(), Set::stereo()));
    p.prepareToPlay (48000.0, kRacingBlockSize);

    AudioThreadRunner audio (p, kRacingBlockSize, 41);
    ASSERT_TRUE (audio.waitForBlocks (4));
    for (int round = 0; round < 6; ++round)
    {
        ProcessorProbe (p).lastEditorCloseTime = Editor::nowSeconds() - Editor::kAnalyzerResetAfterSeconds - 1.0;
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_TRUE (audio.waitForBlocks (2));
        EXPECT_GT (observe (p.getAnalyzer().samplesAnalysed), 0);
        editor.reset();
        ASSERT_TRUE (audio.waitForBlocks (2));
    }

    audio.stop();
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
}
