// What a session of many instances costs: private memory per instance, the time to
// instantiate them and the CPU of the process while they sit idle with no editor.
//
//   orvane_instance_cost [--instances 128] [--idle-instances 64] [--idle-seconds 4]
//                        [--rate 48000] [--block 1024] [--runs 3]
//                        [--lv2 <plug-in URI>]      (LV2_PATH names the folder holding the bundle)
//
// --runs 0 makes one run in the program's own process (for a heap profiler, which
// follows no fork).
// Each run is a fresh process (forked before anything else starts), so that what a
// process sets up once is counted in the first instance of every run. An instance is
// made as a host makes it: in-process through the plug-in's own factory, then told the
// rate and block and prepared; with --lv2 the built bundle is loaded through lilv and
// instantiated (the LV2 wrapper prepares the processor there). Memory is the process's
// own accounting (Private_Clean + Private_Dirty of /proc/self/smaps_rollup); per
// instance is the growth from the first instance to the last, divided by the instances
// in between. Idle CPU is the process's CPU time (every thread) over the idle span, as
// a share of one core, with audio stopped and the message loop running as a host's does.

#include <juce_audio_processors/juce_audio_processors.h>

#if ORVANE_INSTANCE_COST_LV2
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace juce
{
// The framework's one turn of its blocking message loop (defined with external linkage
// in its event module, declared only inside it).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct Options
{
    int instances = 128;
    int idleInstances = 64;
    double idleSeconds = 4.0;
    double rate = 48000.0;
    int block = 1024;
    int runs = 3;
    std::string lv2Uri;
};

struct Figures
{
    double baseKb = 0.0, firstKb = 0.0, perInstanceKb = 0.0;
    double firstMs = 0.0, allMs = 0.0;
    double idleCorePercent = 0.0;
};

double privateKb()
{
    std::ifstream in ("/proc/self/smaps_rollup");
    double total = 0.0;
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("Private_Clean:", 0) == 0 || line.rfind ("Private_Dirty:", 0) == 0)
            total += std::stod (line.substr (line.find (':') + 1));
    return total;
}

double nowMs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

// Makes instances one at a time and takes the figures at the points that matter; the
// maker returns false when an instance could not be made.
template <typename MakeOne, typename Idle>
bool measure (const Options& o, Figures& f, MakeOne&& makeOne, Idle&& idle)
{
    f.baseKb = privateKb();
    auto start = nowMs();
    if (! makeOne())
        return false;
    f.firstMs = nowMs() - start;
    const auto afterFirst = privateKb();
    f.firstKb = afterFirst - f.baseKb;
    for (int i = 1; i < o.instances; ++i)
        if (! makeOne())
            return false;
    f.allMs = nowMs() - start;
    f.perInstanceKb = o.instances > 1 ? (privateKb() - afterFirst) / (o.instances - 1) : f.firstKb;
    idle();
    return true;
}

// Runs the loop as a host's message thread does: each turn waits for the next event.
// Idle instances post nothing, so a thread of its own posts the message that ends the
// wait when the time is up.
void runMessageLoop (double seconds)
{
    const auto end = nowMs() + seconds * 1000.0;
    std::thread waker (
        [seconds]
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
            juce::MessageManager::callAsync ([] {});
        });
    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    waker.join();
}

bool runInProcess (const Options& o, Figures& f)
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    instances.reserve ((size_t) std::max (o.instances, o.idleInstances));

    auto makeOne = [&]
    {
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        if (p == nullptr)
            return false;
        p->setRateAndBufferSizeDetails (o.rate, o.block);
        p->prepareToPlay (o.rate, o.block);
        instances.push_back (std::move (p));
        return true;
    };

    auto idle = [&]
    {
        while ((int) instances.size() > o.idleInstances)
            instances.pop_back();
        while ((int) instances.size() < o.idleInstances)
            makeOne();
        runMessageLoop (1.0); // whatever creation left queued runs first
        const auto cpu = processCpuMs();
        const auto wall = nowMs();
        runMessageLoop (o.idleSeconds);
        f.idleCorePercent = 100.0 * (processCpuMs() - cpu) / (nowMs() - wall);
    };

    const bool ok = measure (o, f, makeOne, idle);
    instances.clear();
    return ok;
}

#if ORVANE_INSTANCE_COST_LV2
struct UridMap
{
    std::unordered_map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        return self.ids.emplace (uri, (LV2_URID) self.ids.size() + 1).first->second;
    }
};

bool runLv2 (const Options& o, Figures& f)
{
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, o.lv2Uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "no plug-in %s on LV2_PATH\n", o.lv2Uri.c_str());
        return false;
    }
    lilv_plugin_get_num_ports (plugin); // reads the description before the clock starts

    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::map };
    const auto intType = UridMap::map (&urids, LV2_ATOM__Int);
    const int32_t block = o.block;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
          &block },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
          &block },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    std::vector<LilvInstance*> instances;
    auto makeOne = [&]
    {
        auto* instance = lilv_plugin_instantiate (plugin, o.rate, features);
        if (instance == nullptr)
            return false;
        lilv_instance_activate (instance);
        instances.push_back (instance);
        return true;
    };
    auto drop = [&]
    {
        lilv_instance_deactivate (instances.back());
        lilv_instance_free (instances.back());
        instances.pop_back();
    };

    auto idle = [&]
    {
        while ((int) instances.size() > o.idleInstances)
            drop();
        while ((int) instances.size() < o.idleInstances)
            makeOne();
        // The plug-in runs its own message thread; the host's thread only waits.
        usleep (1000000);
        const auto cpu = processCpuMs();
        const auto wall = nowMs();
        usleep ((useconds_t) (o.idleSeconds * 1.0e6));
        f.idleCorePercent = 100.0 * (processCpuMs() - cpu) / (nowMs() - wall);
    };

    const bool ok = measure (o, f, makeOne, idle);
    while (! instances.empty())
        drop();
    lilv_node_free (uri);
    lilv_world_free (world);
    return ok;
}
#endif

// One measured run, in this process: through the plug-in's factory or the LV2 bundle.
bool runOnce (const Options& o, Figures& f)
{
#if ORVANE_INSTANCE_COST_LV2
    return o.lv2Uri.empty() ? runInProcess (o, f) : runLv2 (o, f);
#else
    return runInProcess (o, f);
#endif
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void print (const char* label, const Options& o, const Figures& f)
{
    std::printf ("%-7s private memory %.2f MB per instance (first instance %.2f MB, process before %.1f MB); "
                 "%d instances in %.3f s (first %.1f ms); %d idle instances %.3f %% of one core\n",
                 label, f.perInstanceKb / 1024.0, f.firstKb / 1024.0, f.baseKb / 1024.0, o.instances, f.allMs / 1000.0,
                 f.firstMs, o.idleInstances, f.idleCorePercent);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag (argv[i]), value (argv[i + 1]);
        if (flag == "--instances")
            o.instances = std::max (1, std::stoi (value));
        else if (flag == "--idle-instances")
            o.idleInstances = std::max (1, std::stoi (value));
        else if (flag == "--idle-seconds")
            o.idleSeconds = std::max (0.5, std::stod (value));
        else if (flag == "--rate")
            o.rate = std::stod (value);
        else if (flag == "--block")
            o.block = std::max (1, std::stoi (value));
        else if (flag == "--runs")
            o.runs = std::max (0, std::stoi (value));
        else if (flag == "--lv2")
            o.lv2Uri = value;
    }
#if ! ORVANE_INSTANCE_COST_LV2
    if (! o.lv2Uri.empty())
    {
        std::fprintf (stderr, "built without lilv: --lv2 is not available\n");
        return 2;
    }
#endif

    std::printf ("%s, %.0f Hz, block %d, no editor, %d runs each in a fresh process\n",
                 o.lv2Uri.empty() ? "in-process factory" : "LV2 bundle through lilv", o.rate, o.block, o.runs);

    if (o.runs == 0)
    {
        Figures f;
        const bool ok = runOnce (o, f);
        if (ok)
            print ("run", o, f);
        return ok ? 0 : 1;
    }

    std::vector<Figures> all;
    for (int run = 0; run < o.runs; ++run)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return 1;
        const auto child = fork();
        if (child == 0)
        {
            close (fds[0]);
            Figures f;
            const bool ok = runOnce (o, f);
            if (ok)
                (void) ! write (fds[1], &f, sizeof f);
            close (fds[1]);
            _exit (ok ? 0 : 1);
        }
        close (fds[1]);
        Figures f;
        const auto got = read (fds[0], &f, sizeof f);
        close (fds[0]);
        int status = 0;
        waitpid (child, &status, 0);
        if (got != (ssize_t) sizeof f)
        {
            std::fprintf (stderr, "run %d failed\n", run + 1);
            return 1;
        }
        print (("run " + std::to_string (run + 1)).c_str(), o, f);
        all.push_back (f);
    }

    auto pick = [&] (double Figures::*field)
    {
        std::vector<double> v;
        for (const auto& f : all)
            v.push_back (f.*field);
        return median (v);
    };
    Figures m;
    m.baseKb = pick (&Figures::baseKb);
    m.firstKb = pick (&Figures::firstKb);
    m.perInstanceKb = pick (&Figures::perInstanceKb);
    m.firstMs = pick (&Figures::firstMs);
    m.allMs = pick (&Figures::allMs);
    m.idleCorePercent = pick (&Figures::idleCorePercent);
    print ("median", o, m);
    return 0;
}
