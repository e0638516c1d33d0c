/*
 * Checks what opening and closing the editor does to its processor. Each test writes probe fields
 * first, builds an editor through createEditor, then reads the processor's state back while the
 * editor lives or after it is destroyed. The close time left in the processor decides whether the
 * next editor asks the analyzer for a reset.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PluginEditor.h"

namespace
{
struct EditorHandshake : ::testing::Test
{
    // Googletest builds the fixture anew for each test, so state written here never crosses tests,
    // but the cases within one test share this processor.
    TheOrvaneAudioProcessor processor { TheOrvaneAudioProcessor::ScratchInstanceTag {} };

    std::uint32_t resetRequests() { return processor.getAnalyzer().analysisResetRequest.load(); }
};
} // namespace

TEST_F (EditorHandshake, OpeningSwitchesFeedsOnAndClearsMeters)
{
    // Nonzero peaks and a set latch, so that the cleared values read below can only come from
    // opening the editor.
    ProcessorProbe (processor).outputPeakLevels[0] = 0.7f;
    ProcessorProbe (processor).outputPeakLevels[1] = 0.4f;
    ProcessorProbe (processor).safetyCeilingLatch = true;
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
        EXPECT_TRUE (ProcessorProbe (processor).analysisActive.load());
        EXPECT_TRUE (ProcessorProbe (processor).metersActive.load());
        EXPECT_TRUE (ProcessorProbe (processor).chain.stageLiveStatesWanted.load());
        EXPECT_EQ (ProcessorProbe (processor).outputPeakLevels[0].load(), 0.0f);
        EXPECT_EQ (ProcessorProbe (processor).outputPeakLevels[1].load(), 0.0f);
        EXPECT_FALSE (ProcessorProbe (processor).safetyCeilingLatch.load());
        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 772);

        // Fresh marks, written after opening has cleared the old ones: if destroying the editor at
        // the brace cleared them too, the checks after it would read 0 and false.
        ProcessorProbe (processor).outputPeakLevels[0] = 0.5f;
        ProcessorProbe (processor).safetyCeilingLatch = true;
    }
    // Closing switches the feeds off, stamps the time and leaves the meters as they were.
    EXPECT_FALSE (ProcessorProbe (processor).analysisActive.load());
    EXPECT_FALSE (ProcessorProbe (processor).metersActive.load());
    EXPECT_FALSE (ProcessorProbe (processor).chain.stageLiveStatesWanted.load());
    EXPECT_EQ (ProcessorProbe (processor).outputPeakLevels[0].load(), 0.5f);
    EXPECT_TRUE (ProcessorProbe (processor).safetyCeilingLatch.load());
    EXPECT_NEAR (ProcessorProbe (processor).lastEditorCloseTime, TheOrvaneAudioProcessorEditor::nowSeconds(), 1.0);
}

TEST_F (EditorHandshake, AnalyzerResetOnlyAfterAClosedSpellOfFiveSeconds)
{
    struct Case
    {
        const char* name;
        double closedSecondsAgo;
        bool neverClosed;
        bool expectReset;
    };
    // The spell is measured when the new editor is built, which takes the best part of a
    // second under the sanitizers on a busy machine: the spell just under five seconds
    // leaves it that second.
    const Case cases[] = {
        { "never closed", 0.0, true, false },         { "closed 1 s ago", 1.0, false, false },
        { "closed 4 s ago", 4.0, false, false },      { "closed 5.5 s ago", 5.5, false, true },
        { "closed a minute ago", 60.0, false, true },
    };

    for (const auto& c : cases)
    {
        // Each pass ends by destroying its editor, which stamps the close time again, so every
        // case writes its own value before opening. The -1 stands for no earlier close and must
        // not count as a long spell.
        ProcessorProbe (processor).lastEditorCloseTime = c.neverClosed ? -1.0
                                                                       : TheOrvaneAudioProcessorEditor::nowSeconds()
                                                                             - c.closedSecondsAgo;
        const auto before = resetRequests();
        auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
        EXPECT_EQ (resetRequests() != before, c.expectReset) << c.name;
    }
}
