#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "support/HostDisplay.h"

#include "presets/UserPresetListingCache.h"
#include "presets/UserPresetStore.h"
#include "presets/UserPresetWriter.h"
#include "ui/shell/PresetStripComponent.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

// The message thread's cost of the preset strip and menu with a large user
// preset folder: thousands of ordinary presets (the writer's own documents,
// about 15.6 KB each) or a hundred valid presets of about 1 MiB each.
namespace
{
enum class FileSize
{
    ordinary,
    large
};

// Generated folders, made once per run and removed when the program ends.
class GeneratedFolders
{
public:
    ~GeneratedFolders()
    {
        UserPresetStore::setDirectoryOverride ({});
        for (auto& [key, folder] : folders)
            folder.deleteRecursively();
    }

    static GeneratedFolders& get()
    {
        static GeneratedFolders instance;
        return instance;
    }

    juce::File folder (int count, FileSize size)
    {
        const auto key = std::make_pair (count, size);
        if (auto found = folders.find (key); found != folders.end())
            return found->second;

        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvane-bench-user-presets", {}, false);
        folder.createDirectory();

        const auto text = documentText (size);
        const auto placeholder = juce::String ("BenchNamePlaceholder");
        const auto at = text.indexOf (placeholder);

        // Names in shuffled order, so that sorting has work to do.
        std::vector<int> order ((size_t) count);
        std::iota (order.begin(), order.end(), 0);
        juce::Random random (42);
        for (int i = count - 1; i > 0; --i)
            std::swap (order[(size_t) i], order[(size_t) random.nextInt (i + 1)]);

        for (int i = 0; i < count; ++i)
        {
            const auto name = "Preset " + juce::String (order[(size_t) i]).paddedLeft ('0', 5);
            const auto document = text.substring (0, at) + name + text.substring (at + placeholder.length());
            folder.getChildFile ("File " + juce::String (i) + ".tovpreset").replaceWithText (document);
        }
        folders.emplace (key, folder);
        return folder;
    }

private:
    static juce::String documentText (FileSize size)
    {
        TheOrvaneAudioProcessor processor;
        auto text = UserPresetWriter::createDocumentText (processor, processor.apvts, "BenchNamePlaceholder");
        if (size == FileSize::large)
        {
            // Parameters the plug-in does not know are ignored, so the file stays valid.
            const juce::String line ("    <PARAM id=\"unknownPadding\" value=\"0.0\"/>\r\n");
            const auto room = (int) (OrvanePresets::kMaxDocumentBytes - 8192 - text.getNumBytesAsUTF8());
            const auto padding = juce::String::repeatedString (line, room / line.length());
            text = text.replace ("  </Parameters>", padding + "  </Parameters>");
        }
        return text;
    }

    std::map<std::pair<int, FileSize>, juce::File> folders;
};

FileSize sizeOf (const benchmark::State& state) { return state.range (1) != 0 ? FileSize::large : FileSize::ordinary; }

void label (benchmark::State& state, const juce::String& suffix = {})
{
    const auto text = juce::String (state.range (0))
                      + (sizeOf (state) == FileSize::large ? " presets of 1 MiB" : " ordinary presets") + suffix;
    state.SetLabel (text.toStdString());
}

struct StripOverFolder
{
    TheOrvaneAudioProcessor processor;
    std::unique_ptr<PresetStripComponent> strip;

    explicit StripOverFolder (const juce::File& folder)
    {
        UserPresetStore::setDirectoryOverride (folder);
        strip = std::make_unique<PresetStripComponent> (processor);

        // Timed with the folder known, as it is a moment after the editor opened.
        auto* cache = UserPresetListingCache::getInstance();
        cache->waitUntilIdle (600000);
        cache->list();
        cache->waitUntilIdle (600000);
    }

    ~StripOverFolder() { strip.reset(); }
};

// One press of "next": the ordered list is built and the next preset loaded,
// starting on the first user preset.
void BM_UserPresets_NextPress (benchmark::State& state)
{
    StripOverFolder rig (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    for (const auto& entry : rig.strip->buildOrderedPresetList())
        if (entry.origin == OrvanePresets::user)
        {
            rig.strip->loadEntry (entry);
            break;
        }
    for (auto _ : state)
        rig.strip->getNextButton().onClick();
    label (state);
}
BENCHMARK (BM_UserPresets_NextPress)
    ->Args ({ 0, 0 })
    ->Args ({ 2000, 0 })
    ->Args ({ 10000, 0 })
    ->Args ({ 100, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// The ordered list and the menu built afresh, as the first click after a change
// of the user presets builds them (later clicks use them as built).
void BM_UserPresets_MenuOpen (benchmark::State& state)
{
    StripOverFolder rig (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetStripComponent::buildPresetMenu (rig.strip->buildOrderedPresetList()));
    label (state);
}
BENCHMARK (BM_UserPresets_MenuOpen)
    ->Args ({ 2000, 0 })
    ->Args ({ 10000, 0 })
    ->Args ({ 100, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// A whole click on the name in a window on the display: the ordered list, the
// menu and the framework's menu window with one component per item; the menu
// is closed again outside the timing. With a third argument of 1, the closing
// is timed instead: the framework takes its menu window down, item by item,
// on the message thread.
void BM_UserPresets_MenuClick (benchmark::State& state)
{
    if (! HostDisplay::prepareAsAHostWould())
    {
        state.SkipWithError ("no display");
        return;
    }

    StripOverFolder rig (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    juce::Component window;
    window.setSize (240, 40);
    window.addAndMakeVisible (*rig.strip);
    rig.strip->setBounds (8, 9, 224, 22);
    window.setTopLeftPosition (100, 100);
    window.addToDesktop (0);
    window.setVisible (true);

    const auto closing = state.range (2) != 0;
    for (auto _ : state)
    {
        if (closing)
            state.PauseTiming();
        rig.strip->getNameButton().onClick();
        if (closing)
            state.ResumeTiming();
        else
            state.PauseTiming();
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (! closing)
            state.ResumeTiming();
    }
    window.removeFromDesktop();
    label (state, closing ? ", closing the menu" : "");
}
BENCHMARK (BM_UserPresets_MenuClick)
    ->Args ({ 0, 0, 0 })
    ->Args ({ 2000, 0, 0 })
    ->Args ({ 10000, 0, 0 })
    ->Args ({ 100, 1, 0 })
    ->Args ({ 10000, 0, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// The folder read and validated file by file, as the store lists it.
void BM_UserPresets_DirectListing (benchmark::State& state)
{
    UserPresetStore::setDirectoryOverride (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    for (auto _ : state)
        benchmark::DoNotOptimize (UserPresetStore::listUserPresets());
    label (state);
}
BENCHMARK (BM_UserPresets_DirectListing)->Args ({ 5000, 0 })->Unit (benchmark::kMillisecond)->UseRealTime();

// The editor's listing with the folder known.
void BM_UserPresets_CachedListing (benchmark::State& state)
{
    UserPresetStore::setDirectoryOverride (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    auto* cache = UserPresetListingCache::getInstance();
    cache->list();
    cache->waitUntilIdle (600000);
    for (auto _ : state)
        benchmark::DoNotOptimize (cache->list());
    label (state);
}
BENCHMARK (BM_UserPresets_CachedListing)
    ->Args ({ 2000, 0 })
    ->Args ({ 5000, 0 })
    ->Args ({ 10000, 0 })
    ->Args ({ 100, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// The first listing of a folder nothing is known of yet: what the message
// thread does before the background reader takes over.
void BM_UserPresets_FirstListing (benchmark::State& state)
{
    UserPresetStore::setDirectoryOverride (GeneratedFolders::get().folder ((int) state.range (0), sizeOf (state)));
    for (auto _ : state)
    {
        state.PauseTiming();
        UserPresetListingCache::deleteInstance();
        auto* cache = UserPresetListingCache::getInstance();
        state.ResumeTiming();
        benchmark::DoNotOptimize (cache->list());
    }
    label (state);
}
BENCHMARK (BM_UserPresets_FirstListing)
    ->Args ({ 2000, 0 })
    ->Args ({ 10000, 0 })
    ->Args ({ 100, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
