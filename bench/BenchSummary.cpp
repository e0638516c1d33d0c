/*
 * Collects results while the benchmarks run and closes with a comparison against speed targets.
 * The library calls ReportRuns as benchmarks complete; it prints the usual rows and keeps the
 * quickest figures in two maps, CPU milliseconds for the graph benchmarks and the two engine
 * counters for the scenarios. Finalize runs after the last benchmark and only reads what was kept.
 * It finds its targets by exact benchmark name and leaves out those that did not run, so a
 * filtered run gets a shorter summary.
 */
#include "BenchSummary.h"
#include "EngineLoads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
const char* verdict (bool met) { return met ? "met" : "MISSED"; }
} // namespace

void BenchSummary::ReportRuns (const std::vector<Run>& reports)
{
    ConsoleReporter::ReportRuns (reports);

    for (const auto& run : reports)
    {
        // Aggregate rows, which repetitions add, would otherwise enter the table as scenarios of
        // their own, since their names end in suffixes such as _mean or _median.
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;

        if (run.benchmark_name().rfind ("BM_Graph_", 0) == 0 && run.iterations > 0)
        {
            // The accumulated time is in seconds over the whole run, so 0.5 s for 100 iterations
            // gives 5 ms, whatever unit the benchmark displays.
            const double ms = 1000.0 * run.cpu_accumulated_time / (double) run.iterations;
            auto [entry, added] = editorMilliseconds.emplace (run.benchmark_name(), ms);
            if (! added)
                entry->second = std::min (entry->second, ms);
        }

        // The library has already turned both counters into per-frame figures. Graph benchmarks
        // set neither, so they stop here and stay out of the scenario table.
        const auto ns = run.counters.find (kNsPerSample);
        const auto core = run.counters.find (kCorePercent);
        if (ns == run.counters.end() || core == run.counters.end())
            continue;

        const auto name = run.benchmark_name();
        const Result result { ns->second.value, core->second.value };
        auto found = results.find (name);

        if (found == results.end())
        {
            results.emplace (name, result);
            // The map sorts by name, so this list keeps the running order for the table. A name
            // enters it only together with its map entry, which is why results.at finds every name
            // later.
            order.push_back (name);
        }
        else if (result.nsPerSample < found->second.nsPerSample)
        {
            // The pair is replaced as a whole, so the core share comes from the same run as the
            // time.
            found->second = result;
        }
    }
}

void BenchSummary::Finalize()
{
    ConsoleReporter::Finalize();

    // The response graph's work on the message thread, against its budgets.
    struct EditorTarget
    {
        const char* name;
        const char* label;
        double limitMs;
    };
    const EditorTarget editorTargets[] = {
        { "BM_Graph_FullRebuildEightCombs", "Graph full rebuild, eight combs at 30 Hz", 8.0 },
        { "BM_Graph_OnePeakMoved", "Graph rebuild, one Peak moved", 1.0 },
        { "BM_Graph_TickEightMovingStages", "Graph tick, eight moving stages and the spectrum", 3.0 },
        { "BM_Graph_PaintEightStagesLiveAndSpectra", "Graph paint, eight stages, eight live curves, both spectra",
          4.0 },
        { "BM_Graph_DragTickOneStageMoving", "Graph drag tick, one stage moving (rebuild and paint)", 6.0 },
    };
    bool editorHeader = false;
    for (const auto& target : editorTargets)
    {
        const auto found = editorMilliseconds.find (target.name);
        if (found == editorMilliseconds.end())
            continue;
        if (! editorHeader)
            std::printf ("\nEditor targets (CPU time per iteration)\n");
        editorHeader = true;
        std::printf ("  %s within %.0f ms: %.2f ms -> %s\n", target.label, target.limitMs, found->second,
                     verdict (found->second <= target.limitMs));
    }
    // Flushed here as well, because the next check can return before the flush at the end.
    std::fflush (stdout);

    if (results.empty())
        return;

    // Gives a pointer into the map, or null for a benchmark that did not run. The pointers stay
    // good because nothing below changes the map.
    auto find = [this] (const std::string& name) -> const Result*
    {
        auto it = results.find (name);
        return it == results.end() ? nullptr : &it->second;
    };

    const Result* reference = find ("BM_R_Reference");

    std::printf ("\nSummary (CPU time; ns per stereo sample frame; core share at the scenario's rate)\n");
    std::printf ("%-36s %14s %10s %12s\n", "scenario", "ns/sample", "core %", "ratio to R");

    for (const auto& name : order)
    {
        const auto& r = results.at (name);
        if (reference != nullptr)
            std::printf ("%-36s %14.2f %10.4f %12.2f\n", name.c_str(), r.nsPerSample, r.corePercent,
                         r.nsPerSample / reference->nsPerSample);
        else
            std::printf ("%-36s %14.2f %10.4f %12s\n", name.c_str(), r.nsPerSample, r.corePercent, "n/a");
    }

    std::printf ("\nTargets\n");

    if (auto* b0 = find ("BM_B0_Init"))
        std::printf ("  B0 under 0.1%% of a core: %.4f%% -> %s\n", b0->corePercent, verdict (b0->corePercent < 0.1));

    if (reference != nullptr)
    {
        if (auto* b1 = find ("BM_B1_StateVariableMotion"))
        {
            const double ratio = b1->nsPerSample / reference->nsPerSample;
            std::printf ("  B1 within 3x of R: %.2fx -> %s\n", ratio, verdict (ratio <= 3.0));
        }

        if (auto* b2 = find ("BM_B2_FormantVowelMotion"))
        {
            const double ratio = b2->nsPerSample / reference->nsPerSample;
            std::printf ("  B2 within 8x of R: %.2fx -> %s\n", ratio, verdict (ratio <= 8.0));
        }
    }

    // Settled stages against the static reference: what a static equaliser pays.
    if (const Result* staticReference = find ("BM_Rs_StaticReference"))
    {
        std::printf ("  Rs (static reference): %.2f ns/sample\n", staticReference->nsPerSample);
        const std::pair<const char*, const char*> settled[] = { { "S1", "BM_S1_SettledPeaks" },
                                                                { "S3", "BM_S3_SettledLowPasses" } };
        for (const auto& [label, name] : settled)
            if (auto* s = find (name))
            {
                const double ratio = s->nsPerSample / staticReference->nsPerSample;
                std::printf ("  %s within 3x of Rs: %.2fx -> %s\n", label, ratio, verdict (ratio <= 3.0));
            }
    }

    if (auto* b5 = find ("BM_B5_DriftAlone"))
        std::printf ("  B5 under 0.3%% of a core: %.4f%% -> %s\n", b5->corePercent, verdict (b5->corePercent < 0.3));

    // Each motion target against the same motion on Frequency.
    const std::string moving (kMovingPrefix);
    // Each name is the shared prefix plus a suffix, as in BM_Moving/M1Gain. Without the Frequency
    // run there is nothing to divide by, and the whole group is left out.
    if (auto* frequency = find (moving + "M1Frequency"))
    {
        const std::pair<const char*, double> limits[] = { { "M1Gain", 1.3 },
                                                          { "M1StereoSkew", 1.3 },
                                                          { "M1Frequency_M2StereoSkew", 1.3 },
                                                          { "M1Frequency_M2M1Rate", 1.4 } };
        for (const auto& [name, limit] : limits)
            if (auto* other = find (moving + name))
            {
                const double ratio = other->nsPerSample / frequency->nsPerSample;
                std::printf ("  %s within %.1fx of M1Frequency: %.2fx -> %s\n", name, limit, ratio,
                             verdict (ratio <= limit));
            }
    }

    // The costliest factory preset.
    std::string costliest;
    // Starting from zero with a strict comparison, the first of two equally costly presets wins,
    // and the name stays empty when no preset ran.
    double costliestNs = 0.0;
    for (const auto& name : order)
        if (name.rfind (kPresetPrefix, 0) == 0 && results.at (name).nsPerSample > costliestNs)
        {
            costliest = name.substr (std::string (kPresetPrefix).size());
            costliestNs = results.at (name).nsPerSample;
        }
    if (! costliest.empty())
        std::printf ("  Costliest factory preset at block 64: %s, %.1f ns/sample\n", costliest.c_str(), costliestNs);

    // The counters were set over instances times block size, 300 x 256 = 76,800 frames a cycle, so
    // the figure is already per instance.
    if (auto* many = find (kManyInitName))
        std::printf ("  300 Init instances per cycle at block 256: %.2f ns/sample per instance\n", many->nsPerSample);

    std::vector<std::pair<std::string, double>> sweep;
    // The 13 is the length of the prefix BM_BlockSize/, so BM_BlockSize/256 leaves 256 as the
    // label.
    for (const auto& name : order)
        if (name.rfind ("BM_BlockSize/", 0) == 0)
            sweep.emplace_back (name.substr (13), results.at (name).nsPerSample);

    if (sweep.size() > 1)
    {
        // A copy, because nth_element reorders it while the sweep must keep its running order for
        // printing.
        std::vector<double> costs;
        for (const auto& entry : sweep)
            costs.push_back (entry.second);
        // Only the middle element is put in place. The full sweep of seven sizes takes index 3,
        // the fourth smallest; an even count takes the upper of the two middle ones.
        std::nth_element (costs.begin(), costs.begin() + (long) costs.size() / 2, costs.end());
        const double median = costs[costs.size() / 2];

        double worst = 0.0;
        std::printf ("  Block-size cost (deviation from the median %.2f ns/sample):", median);
        for (const auto& entry : sweep)
        {
            // With a median of 10 ns, 11.8 gives +18 % and 8.2 gives -18 %; both miss, since the
            // worst is taken by absolute value.
            const double deviation = entry.second / median - 1.0;
            worst = std::max (worst, std::abs (deviation));
            std::printf (" %s:%+.1f%%", entry.first.c_str(), 100.0 * deviation);
        }
        std::printf ("\n  Block-size cost flat within +-15%%: worst %.1f%% -> %s\n", 100.0 * worst,
                     verdict (worst <= 0.15));
    }

    auto* noise = find ("BM_Denormals_LoudNoise");
    auto* silence = find ("BM_Denormals_SilenceAfterNoise");
    if (noise != nullptr && silence != nullptr)
    {
        // Timing on a shared machine wobbles by a few percent; beyond 5 % slower is a real slowdown.
        const double ratio = silence->nsPerSample / noise->nsPerSample;
        std::printf ("  Silence no slower than noise: silence/noise %.3f -> %s (5%% timing allowance)\n", ratio,
                     verdict (ratio <= 1.05));
    }

    std::fflush (stdout);
}
