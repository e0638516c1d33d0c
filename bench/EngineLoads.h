#pragma once

// The engine loads registered when the benchmarks start (motion targets side by side,
// every factory preset, many instances of Init), and the names the summary finds them by.
constexpr const char* kMovingPrefix = "BM_Moving/";
constexpr const char* kPresetPrefix = "BM_Preset/";
constexpr const char* kManyInitName = "BM_ManyInstances/Init/300";

void registerEngineLoadBenchmarks();
