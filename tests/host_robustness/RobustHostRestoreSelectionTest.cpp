#include "host_robustness/RobustTestSupport.h"
#include "support/EditorTestSupport.h"
#include "ui/shell/PluginEditor.h"

#include <memory>
#include <thread>

using namespace RobustTest;

// A restore on a host's own thread is a whole-state change for the editor too:
// its controls take the new filter types, and no stage is selected because its
// type changed (as with a restore on the message thread, a preset or A/B).
TEST (HostStateThreads, RestoredFilterTypesSelectNoStage)
{
    Processor source;
    setPlain (source, "stage6_filterMode", 7.0f); // Comb
    setPlain (source, "stage3_filterMode", 8.0f); // Formant
    juce::MemoryBlock block;
    source.getStateInformation (block);

    auto instance = std::make_unique<Processor>();
    auto& p = *instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& strip = dynamic_cast<TheOrvaneAudioProcessorEditor&> (*editor).stageStrip;
    strip.selectStage (1);
    EditorTest::pumpMessages (50);

    std::thread host ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();
    EditorTest::pumpMessages (100);

    EXPECT_EQ (strip.getCard (5).getTypeCombo().getSelectedItemIndex(), 7);
    EXPECT_EQ (strip.getCard (2).getTypeCombo().getSelectedItemIndex(), 8);
    EXPECT_EQ (strip.getSelectedIndex(), 1);
}
