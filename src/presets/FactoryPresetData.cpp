#include "presets/FactoryPresetData.h"

#include "FactoryPresetDocuments.h"

#include <string_view>

// The documents themselves live one per file in src/presets/factory, named after
// their keys, and are embedded by the build. They are written by the preset tool
// (tests/tools), never by hand: every value is the one the parameter holds after a
// round trip through its normalised range. "Init" is kept as first written, on a
// build with fused multiply-add, so a few of its default texts differ in the last
// digits from what another build would write.
namespace
{
constexpr const char* documentFor (std::string_view key)
{
    for (const auto& document : FactoryPresetDocuments::kDocuments)
        if (document.key == key)
            return document.text;
    return nullptr;
}

constexpr FactoryPresetData::Row row (const char* key, const char* category, const char* displayName)
{
    return { key, category, displayName, documentFor (key) };
}
} // namespace

namespace FactoryPresetData
{
constexpr Row kFactoryPresets[] = {
    row ("Breathing Focus - Internal", "Sidechain", "Breathing Focus \xe2\x80\x94 Internal"),
    row ("Broken Transmission", "Sound Design", "Broken Transmission"),
    row ("Clear Path", "Mix & Master", "Clear Path"),
    row ("Countercurrent", "Mix & Master", "Countercurrent"),
    row ("Event Horizon", "Sound Design", "Event Horizon"),
    row ("External Push (SC)", "Sidechain", "External Push (SC)"),
    row ("Full Light", "Motion", "Full Light"),
    row ("Init", "Init", "Init"),
    row ("Low Gravity", "Mix & Master", "Low Gravity"),
    row ("Magnetic Push-Pull", "Motion", "Magnetic Push/Pull"),
    row ("Open Air", "Mix & Master", "Open Air"),
    row ("Orbit Array", "Motion", "Orbit Array"),
    row ("Parallel Lines", "Drift", "Parallel Lines"),
    row ("Passing Light", "Motion", "Passing Light"),
    row ("Phase Garden", "Motion", "Phase Garden"),
    row ("Program Chase", "Sidechain", "Program Chase"),
    row ("Program Destroyer", "Sound Design", "Program Destroyer"),
    row ("Quiet Presence", "Mix & Master", "Quiet Presence"),
    row ("Rubber Clock", "Motion", "Rubber Clock"),
    row ("Signal Scanner", "Motion", "Signal Scanner"),
    row ("Slow Bloom", "Motion", "Slow Bloom"),
    row ("Soft Exchange", "Mix & Master", "Soft Exchange"),
    row ("Soft Machine", "Drift", "Soft Machine"),
    row ("Spectral Guillotine", "Sound Design", "Spectral Guillotine"),
    row ("Steady Hand", "Sidechain", "Steady Hand"),
    row ("Stereo Fracture", "Motion", "Stereo Fracture"),
    row ("Stereo Helix", "Motion", "Stereo Helix"),
    row ("Still Light", "Mix & Master", "Still Light"),
    row ("Vowel Current", "Motion", "Vowel Current"),
    row ("Warm Frame", "Mix & Master", "Warm Frame"),
    row ("Warped Memory", "Drift", "Warped Memory"),
};

const std::size_t kNumFactoryPresets = sizeof (kFactoryPresets) / sizeof (kFactoryPresets[0]);
} // namespace FactoryPresetData

namespace
{
constexpr bool everyRowHasItsDocument()
{
    for (const auto& r : FactoryPresetData::kFactoryPresets)
        if (r.xml == nullptr)
            return false;
    return true;
}

constexpr bool everyDocumentHasItsRow()
{
    for (const auto& document : FactoryPresetDocuments::kDocuments)
    {
        bool found = false;
        for (const auto& r : FactoryPresetData::kFactoryPresets)
            found = found || document.key == r.key;
        if (! found)
            return false;
    }
    return true;
}

constexpr bool keysAreInCodePointOrder()
{
    for (std::size_t i = 1; i < std::size (FactoryPresetData::kFactoryPresets); ++i)
        if (! (std::string_view (FactoryPresetData::kFactoryPresets[i - 1].key)
               < std::string_view (FactoryPresetData::kFactoryPresets[i].key)))
            return false;
    return true;
}

static_assert (everyRowHasItsDocument(), "a factory preset row has no document file");
static_assert (everyDocumentHasItsRow(), "a factory preset document has no row");
static_assert (keysAreInCodePointOrder(), "factory preset rows must be in code-point order of their keys");
} // namespace
