#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Console output plus a closing summary: every scenario's cost as a ratio to the
// reference chain measured in the same run, and each speed target marked met or missed.
class BenchSummary : public benchmark::ConsoleReporter
{
public:
    static constexpr const char* kNsPerSample = "ns_per_sample";
    static constexpr const char* kCorePercent = "core_percent";

    void ReportRuns (const std::vector<Run>& reports) override;
    void Finalize() override;

private:
    struct Result
    {
        double nsPerSample = 0.0;
        double corePercent = 0.0;
    };

    // Keyed by benchmark name; with repetitions the fastest run is kept.
    std::map<std::string, Result> results;
    // Editor work timed per iteration (CPU milliseconds), keyed by benchmark name.
    std::map<std::string, double> editorMilliseconds;
    std::vector<std::string> order;
};
