#include "host_robustness/RobustAudioThread.h"
#include "support/EditorTestSupport.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "ui/shell/PluginEditor.h"

#include <algorithm>
#include <memory>

using namespace RobustTest;

// The output analyzer exists only once an editor has asked for it. These tests play the
// instance as a host does, with the editor opened late, closed, reopened and the
// instance prepared again in between, and check what the user sees: the spectrum.
namespace
{
using Editor = TheOrvaneAudioProcessorEditor;

// The loudest bin the editor's graph shows after its timer has taken the analyzer's spectra.
float loudestShownBinDb (Editor& editor)
{
    EditorTest::tick (editor.responseGraph);
    const auto& shown = ResponseGraphProbe (editor.responseGraph).spectrumDb();
    return *std::max_element (shown.begin(), shown.end());
}

// Plays until the graph shows more than the floor: noise fills a whole frame of the
// analyzer within a few dozen blocks.
bool spectrumAppears (AudioThreadRunner& audio, Editor& editor)
{
    for (int i = 0; i < 200; ++i)
    {
        if (! audio.waitForBlocks (4))
            return false;
        if (loudestShownBinDb (editor) > -90.0f)
            return true;
    }
    return false;
}
} // namespace

TEST (DeferredAnalyzer, NoEditorNoAnalyzerThenAnEditorOpenedWhileAudioRunsShowsTheSpectrum)
{
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);

    AudioThreadRunner audio (p, kRacingBlockSize, 51);
    ASSERT_TRUE (audio.waitForBlocks (40));
    EXPECT_EQ (p.findAnalyzer(), nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("opening " + std::to_string (round + 1));
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (p.findAnalyzer(), nullptr);
        EXPECT_EQ (p.findAnalyzer()->sampleRate, 48000.0);
        EXPECT_EQ (p.findAnalyzer()->blockSize, kRacingBlockSize);
        EXPECT_TRUE (spectrumAppears (audio, dynamic_cast<Editor&> (*editor)));
        editor.reset();
        ASSERT_TRUE (audio.waitForBlocks (4));
    }

    audio.stop();
    EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
}

// Prepared before the editor ever opened, after it closed, and for the first time only
// while it is open: the analyzer follows the rate and block of the last prepare.
TEST (DeferredAnalyzer, FollowsEveryPrepareBeforeAndAfterTheEditorOpens)
{
    struct Case
    {
        const char* name;
        bool preparedBeforeOpening;
        double rateWhileOpen;
        int blockWhileOpen;
    };
    const Case cases[] = {
        { "prepared, opened, prepared again at another rate and block", true, 96000.0, 256 },
        { "opened before any prepare, then prepared", false, 44100.0, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = std::make_unique<Processor>();
        auto& p = *instance;
        p.setBusesLayout (makeLayout (Set::stereo(), Set::stereo()));
        if (c.preparedBeforeOpening)
            p.prepareToPlay (48000.0, kRacingBlockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto& analyzer = p.getAnalyzer();
        EXPECT_EQ (p.findAnalyzer(), &analyzer);

        // A host deactivates and prepares again while the editor stays open.
        p.setRateAndBufferSizeDetails (c.rateWhileOpen, c.blockWhileOpen);
        p.prepareToPlay (c.rateWhileOpen, c.blockWhileOpen);
        EXPECT_EQ (analyzer.sampleRate, c.rateWhileOpen);
        EXPECT_EQ (analyzer.blockSize, c.blockWhileOpen);
        EXPECT_TRUE (analyzer.isAnalysisResetPending());

        {
            AudioThreadRunner audio (p, c.blockWhileOpen, 52);
            EXPECT_TRUE (spectrumAppears (audio, dynamic_cast<Editor&> (*editor)));
            audio.stop();
            EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
        }

        // Closed, prepared once more, reopened: the same analyzer, prepared again.
        editor.reset();
        p.prepareToPlay (48000.0, 512);
        editor.reset (p.createEditorIfNeeded());
        EXPECT_EQ (&p.getAnalyzer(), &analyzer);
        EXPECT_EQ (analyzer.blockSize, 512);
        AudioThreadRunner audio (p, 512, 53);
        EXPECT_TRUE (spectrumAppears (audio, dynamic_cast<Editor&> (*editor)));
        audio.stop();
        EXPECT_TRUE (audio.faults().clean()) << audio.faults().describe();
    }
}

// Without an editor nothing asks for the analyzer: a parameter changed as a host or
// its automation does still reaches the tree and the saved state, and the state
// restores into a fresh instance.
TEST (DeferredAnalyzer, WithoutAnEditorAChangeReachesTheTreeAndTheSavedState)
{
    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    prepareBusy (p);
    {
        AudioThreadRunner audio (p, kRacingBlockSize, 54);
        ASSERT_TRUE (audio.waitForBlocks (8));
        audio.stop();
    }

    auto* focus = p.apvts.getParameter (OrvaneParamIDs::focusHz);
    ASSERT_NE (focus, nullptr);
    const auto target = focus->getValue() < 0.5f ? 0.8f : 0.2f;
    focus->beginChangeGesture();
    focus->setValueNotifyingHost (target);
    focus->endChangeGesture();
    const auto plain = focus->convertFrom0to1 (focus->getValue());
    ASSERT_NE (plain, focus->convertFrom0to1 (focus->getDefaultValue()));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto child = p.apvts.state.getChildWithProperty ("id", OrvaneParamIDs::focusHz);
    EXPECT_FLOAT_EQ ((float) (double) child.getProperty ("value"), plain);

    Processor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue (OrvaneParamIDs::focusHz)->load(), plain);

    EXPECT_EQ (p.findAnalyzer(), nullptr);
    EXPECT_EQ (restored.findAnalyzer(), nullptr);
}
