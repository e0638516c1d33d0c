#pragma once

#include "presets/PresetManager.h"
#include "presets/UserPresetStore.h"
#include "ui/look/TickedPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TheOrvaneAudioProcessor;

// The preset browser of the top bar: previous, the current preset's name (a click
// opens the preset menu) and next. The name shows the active A/B slot's preset,
// with " *" once a parameter has moved away from it, or "Custom". It refreshes
// every 250 ms; loading goes through the preset manager. Message thread only.
class PresetStripComponent : public juce::Component, public TickedPanel
{
public:
    struct PresetListEntry
    {
        OrvanePresets::PresetOrigin origin = OrvanePresets::factory;
        juce::String key;
        juce::String displayName;
        juce::String category;
    };

    // The preset menu as built: the menu, the entry behind each item identifier
    // and the identifier of "Save As...".
    struct PresetMenu
    {
        juce::PopupMenu menu;
        std::map<int, PresetListEntry> entries;
        int saveAsId = 0;
    };

    // When set, replaces the alert shown for a preset that cannot be loaded.
    std::function<void()> onPresetLoadFailed;

    explicit PresetStripComponent (TheOrvaneAudioProcessor& processor);
    ~PresetStripComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void tick() override;
    int getTickPeriodMs() const override { return 250; }

    // Re-derives the name, the modified mark and the tooltip from the active identity.
    void refreshFromState();

    // Loads one entry of the ordered list; a failure shows "Preset Load Failed".
    void loadEntry (const PresetListEntry& entry);

    // "Init", the factory presets by category in menu order, then the user presets.
    std::vector<PresetListEntry> buildOrderedPresetList() const;

    // The same list, built again only when the user preset listing changed; what
    // previous, next and the menu use. Equal to buildOrderedPresetList().
    std::shared_ptr<const std::vector<PresetListEntry>> orderedPresetList();

    void showPresetMenu();
    void showSaveAsDialog();

    // The name the save-as dialog opens with.
    juce::String initialSaveName();

    // Saves the current values as a new user preset named as typed and makes it
    // the active slot's preset; any failure shows "Preset Save Failed" and changes
    // nothing. The save-as dialog's callback.
    void saveUserPreset (const juce::String& typedName);

    static PresetMenu buildPresetMenu (const std::vector<PresetListEntry>& list);

    // What the menu does with a result: nothing for 0, for an unknown identifier
    // or when the strip is gone; otherwise the save-as dialog or loading the entry.
    static void handleMenuResult (juce::Component::SafePointer<PresetStripComponent> strip,
                                  const std::map<int, PresetListEntry>& entries, int saveAsId, int result);

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getNameButton() noexcept { return nameButton; }

private:
    // The tooltip of the identity's preset document. The document is read again
    // only when the key or the file's time stamp or size changed.
    struct ReferenceTooltip
    {
        bool valid = false;
        int origin = OrvanePresets::none;
        juce::String key;
        juce::File file;
        bool fileExists = false;
        juce::Time modified;
        juce::int64 size = 0;
        juce::String text;
    };

    // A parameter the modified test compares: its identifier, where its value
    // lives and how it compares. Fixed for the processor's life, so built once,
    // ordered by identifier.
    struct ComparedParameter
    {
        juce::String id;
        std::atomic<float>* value = nullptr;
        bool discrete = false;
    };

    // The factory part of the ordered list; the factory library never changes.
    static const std::vector<PresetListEntry>& factoryPresetList();
    static void appendUserPresets (std::vector<PresetListEntry>& list,
                                   const juce::Array<UserPresetStore::UserPresetEntry>& users);

    void step (bool forward);
    bool differsFromReference (const PresetManager::PresetIdentity& identity) const;
    juce::String tooltipFor (const PresetManager::PresetIdentity& identity);
    void reportLoadFailure();

    TheOrvaneAudioProcessor& processorRef;
    std::vector<ComparedParameter> comparedParameters;
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton nameButton;
    ReferenceTooltip referenceTooltip;

    // The ordered list and the menu as last built, with the version of the user
    // preset listing they were built from.
    std::shared_ptr<const std::vector<PresetListEntry>> orderedList;
    juce::uint64 orderedListVersion = 0;
    std::shared_ptr<PresetMenu> menuCache;
    std::shared_ptr<const std::vector<PresetListEntry>> menuCacheList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetStripComponent)
};
