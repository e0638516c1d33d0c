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
    row ("Init", "Init", "Init"),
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
