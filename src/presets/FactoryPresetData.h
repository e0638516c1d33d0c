#pragma once

#include <cstddef>

// The preset documents compiled into the plug-in, one row per factory preset,
// in code-point order of the keys.
namespace FactoryPresetData
{
struct Row
{
    const char* key;
    const char* category;
    const char* displayName;
    const char* xml;
};

extern const Row kFactoryPresets[];
extern const std::size_t kNumFactoryPresets;
} // namespace FactoryPresetData
