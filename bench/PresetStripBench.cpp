#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "presets/UserPresetStore.h"
#include "presets/UserPresetWriter.h"
#include "ui/shell/PresetStripComponent.h"

namespace
{
// A processor, a user folder of its own holding one saved preset, and a strip.
struct StripRig
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvane-bench-presets", {}, false);
    TheOrvaneAudioProcessor processor;
    std::unique_ptr<PresetStripComponent> strip;
    juce::File saved;

    explicit StripRig (bool userPreset)
    {
        UserPresetStore::setDirectoryOverride (root);
        root.createDirectory();
        strip = std::make_unique<PresetStripComponent> (processor);
        if (userPreset)
            strip->saveUserPreset ("Benchmark Preset");
        saved = root.getChildFile ("Benchmark Preset.tovpreset");
    }

    ~StripRig()
    {
        strip.reset();
        UserPresetStore::setDirectoryOverride ({});
        root.deleteRecursively();
    }
};

// One 250 ms refresh of the strip: name, modified test over every parameter, tooltip.
void BM_PresetStripRefresh (benchmark::State& state)
{
    StripRig rig (state.range (0) != 0);
    for (auto _ : state)
        rig.strip->refreshFromState();
    state.SetLabel (state.range (0) != 0 ? "user preset" : "factory preset");
}
BENCHMARK (BM_PresetStripRefresh)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// What each refresh would add if it read and parsed the user file for its tooltip.
void BM_UserPresetDescriptionRead (benchmark::State& state)
{
    StripRig rig (true);
    for (auto _ : state)
    {
        auto text = UserPresetStore::readPresetXml (rig.saved);
        auto root = OrvanePresets::parseUntrustedXml (*text);
        benchmark::DoNotOptimize (OrvanePresets::readMetadata (*root));
    }
}
BENCHMARK (BM_UserPresetDescriptionRead)->Unit (benchmark::kMicrosecond);
} // namespace
