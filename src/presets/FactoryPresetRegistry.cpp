/*
 * Answers key lookups over the constant factory table, with one shared linear search behind the
 * getters that take a key.
 */
#include "presets/FactoryPresetRegistry.h"

#include "presets/FactoryPresetData.h"

namespace
{
const FactoryPresetData::Row* findRow (const juce::String& key)
{
    for (std::size_t i = 0; i < FactoryPresetData::kNumFactoryPresets; ++i)
        if (key == juce::String::fromUTF8 (FactoryPresetData::kFactoryPresets[i].key))
            return &FactoryPresetData::kFactoryPresets[i];
    return nullptr;
}
} // namespace

// An unknown key gives nullopt; a found row's xml is never null, since the table's static_assert
// checks that at compile time.
std::optional<juce::String> FactoryPresetRegistry::getXmlForKey (const juce::String& key)
{
    if (auto* row = findRow (key))
        return juce::String::fromUTF8 (row->xml);
    return std::nullopt;
}

juce::String FactoryPresetRegistry::getDisplayNameForKey (const juce::String& key)
{
    // The name can differ from its key: "Magnetic Push-Pull" shows as "Magnetic Push/Pull".
    if (auto* row = findRow (key))
        return juce::String::fromUTF8 (row->displayName);
    return {};
}

juce::String FactoryPresetRegistry::getCategoryForKey (const juce::String& key)
{
    if (auto* row = findRow (key))
        return juce::String::fromUTF8 (row->category);
    return {};
}

juce::StringArray FactoryPresetRegistry::getAllKeys()
{
    juce::StringArray keys;
    for (std::size_t i = 0; i < FactoryPresetData::kNumFactoryPresets; ++i)
        keys.add (juce::String::fromUTF8 (FactoryPresetData::kFactoryPresets[i].key));
    return keys;
}

const juce::StringArray& FactoryPresetRegistry::getCategoryOrder()
{
    // Built on the first call and kept, so the returned reference stays valid; the spellings match
    // the category texts in the table's rows.
    static const juce::StringArray order { "Init", "Mix & Master", "Motion", "Sidechain", "Drift", "Sound Design" };
    return order;
}
