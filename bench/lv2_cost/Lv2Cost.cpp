// What the plug-in costs beside other LV2 plug-ins, measured as an outside host measures it:
// the built bundle and its peers loaded through lilv, 48 kHz stereo pink noise in, and only
// the plug-ins' run() timed (steady clock around each call), the loads taking turns within
// every repetition so that the machine's drift falls on all of them alike; medians over the
// repetitions.
//
//   LV2_PATH="$PWD/build/TheOrvane_artefacts/RelWithDebInfo/LV2:/usr/lib/lv2" orvane_lv2_cost
//       [--block 64] [--seconds 1] [--repeats 5]
//       [--compare | --many <instances> | --capacity]
//       [--load <load>]...
//
// --compare (the default) times one instance of each load; --many runs that many instances
// of each load in every cycle (one block each, one after another, as a session of many
// tracks does) and gives the cost per instance; --capacity finds how many instances of each
// load fit one core's real-time budget (the cycle of one block each takes no longer than
// the block lasts).
//
// Loads: "preset:<factory key>", "presets" (every factory preset), "moving:<case>" and
// "moving" (four moving Peak stages, each motion target beside Motion 1 on Frequency; the
// cases are named as in orvane_bench), "init", "lsp8" (LSP Parametric Equalizer x16 Stereo
// with eight bell bands), "calf-phaser" (Calf Phaser with 8 stages) and "calf-envelope"
// (Calf Envelope Filter). Without --load: the moving cases, every factory preset and the
// three peers. A peer that is not installed is left out with a note.

#include "presets/PresetCharacterSupport.h"
#include "support/EngineScenarios.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr const char* kOrvaneUri = "https://kavrin.audio/plugins/the-orvane";
constexpr const char* kLspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
constexpr const char* kCalfPhaserUri = "http://calf.sourceforge.net/plugins/Phaser";
constexpr const char* kCalfEnvelopeUri = "http://calf.sourceforge.net/plugins/EnvelopeFilter";
constexpr double kRate = 48000.0;
constexpr double kPreRollSeconds = 0.5;

struct Options
{
    int block = 64;
    double seconds = 1.0;
    int repeats = 5;
    enum Mode
    {
        compare,
        many,
        capacity
    } mode = compare;
    int instances = 300;
    std::vector<std::string> loads;
};

struct UridMap
{
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        const std::lock_guard<std::mutex> guard (self.lock);
        return self.ids.emplace (uri, (LV2_URID) self.ids.size() + 1).first->second;
    }
};

// Stereo pink noise (the preset character tests' generator, about -14 dBFS RMS), long
// enough that a block never repeats within a repetition's turn; blocks are read from it
// in turn.
class PinkNoise
{
public:
    PinkNoise()
        : samples (PresetCharacter::pinkNoise ((double) kLength / PresetCharacter::kSampleRate, -14.0, 20240611))
    {
    }

    // The next block's start in both channels.
    const float* channel (int c) const noexcept { return samples.getReadPointer (c) + position; }
    void next (int block) noexcept
    {
        position = position + 2 * (size_t) block <= kLength ? position + (size_t) block : 0;
    }

private:
    static constexpr size_t kLength = 1 << 18;
    PresetCharacter::Audio samples;
    size_t position = 0;
};

// A load: which plug-in, and what it is set to.
struct Load
{
    std::string name;
    std::string uri;
    // Patch properties to set (the plug-in's parameters), and control ports by symbol.
    std::vector<std::pair<std::string, float>> properties;
    std::map<std::string, float> controls;
};

// The values of every parameter of an instance set up as a scenario sets it: the same
// preset loads and parameter writes the in-process benchmarks make, sent as patch:Set.
Load orvaneLoad (const std::string& name, const std::function<void (EngineScenarios::Rig&)>& setUp)
{
    Load load { name, kOrvaneUri, {}, {} };
    EngineScenarios::Rig rig (kRate, 64);
    setUp (rig);
    if (rig.missingParameter.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n", name.c_str(), rig.missingParameter.toRawUTF8());
        return {};
    }
    for (auto* parameter : rig.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            load.properties.emplace_back (std::string (kOrvaneUri) + ":" + ranged->paramID.toStdString(),
                                          ranged->convertFrom0to1 (ranged->getValue()));
    return load;
}

Load lspLoad()
{
    Load load { "LSP ParaEQ x16, 8 bells", kLspUri, {}, {} };
    for (int band = 0; band < 8; ++band)
    {
        const auto n = std::to_string (band);
        load.controls["ft_" + n] = 1.0f; // bell
        load.controls["f_" + n] = (float) (1000.0 * std::pow (2.0, band - 3.5));
        load.controls["g_" + n] = 2.0f; // +6 dB
        load.controls["q_" + n] = 1.0f;
    }
    return load;
}

std::vector<Load> loadsNamed (const std::string& name)
{
    using namespace EngineScenarios;
    if (name == "init")
        return { orvaneLoad ("Init (instance as made)", [] (Rig&) {}) };
    if (name == "lsp8")
        return { lspLoad() };
    if (name == "calf-phaser")
        return { Load { "Calf Phaser, 8 stages", kCalfPhaserUri, {}, { { "stages", 8.0f } } } };
    if (name == "calf-envelope")
        return { Load { "Calf Envelope Filter", kCalfEnvelopeUri, {}, {} } };
    if (name == "presets" || name == "moving")
    {
        std::vector<Load> all;
        if (name == "moving")
            for (const auto targets : kAllMovingTargets)
                all.push_back (orvaneLoad (std::string ("moving:") + nameOf (targets),
                                           [targets] (Rig& rig) { setUpMovingPeaks (rig, targets); }));
        else
            for (const auto& key : FactoryPresetRegistry::getAllKeys())
                all.push_back (
                    orvaneLoad ("preset:" + key.toStdString(), [key] (Rig& rig) { setUpFactoryPreset (rig, key); }));
        return all;
    }
    if (name.rfind ("preset:", 0) == 0)
    {
        const juce::String key (name.substr (7));
        return { orvaneLoad (name, [key] (Rig& rig) { setUpFactoryPreset (rig, key); }) };
    }
    if (name.rfind ("moving:", 0) == 0)
        for (const auto targets : kAllMovingTargets)
            if (name.substr (7) == nameOf (targets))
                return { orvaneLoad (name, [targets] (Rig& rig) { setUpMovingPeaks (rig, targets); }) };
    std::fprintf (stderr, "unknown load %s\n", name.c_str());
    return {};
}

// The lilv world, the features every instance gets, and the plug-ins found.
struct Host
{
    explicit Host (int blockToUse)
        : block (blockToUse)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        lv2_atom_forge_init (&forge, &map);
        blockOption = block;
        const auto intType = UridMap::map (&urids, LV2_ATOM__Int);
        const auto floatType = UridMap::map (&urids, LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
              &blockOption },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
              &blockOption },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
              intType, &blockOption },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_PARAMETERS__sampleRate), sizeof (float), floatType,
              &rateOption },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    ~Host() { lilv_world_free (world); }

    const LilvPlugin* find (const std::string& uri)
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return plugin;
    }

    LilvWorld* world = nullptr;
    int block;
    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::map };
    LV2_Atom_Forge forge {};
    int32_t blockOption = 0;
    float rateOption = (float) kRate;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;
};

// One instance with every port connected: audio inputs to the noise (moved every block),
// outputs and control outputs to its own buffers, control inputs to their defaults or the
// load's values, event inputs to a sequence (the load's patch:Set messages in the first
// block, empty after) and event outputs to a buffer of their own.
class Instance
{
public:
    Instance (Host& hostToUse, const LilvPlugin* plugin, const Load& load)
        : host (hostToUse)
    {
        host.optionsFeature.data = host.options.data();
        instance = lilv_plugin_instantiate (plugin, kRate, host.features.data());
        if (instance == nullptr)
            return;

        const auto count = lilv_plugin_get_num_ports (plugin);
        controls.assign (count, 0.0f);
        std::vector<float> defaults (count, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        LilvNode* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (host.world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
        for (uint32_t p = 0; p < count; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, audio))
            {
                if (isInput)
                    audioInputs.push_back (p);
                else
                {
                    outputs.emplace_back ((size_t) host.block, 0.0f);
                    lilv_instance_connect_port (instance, p, outputs.back().data());
                }
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                const auto found = load.controls.find (symbol);
                controls[p] = found != load.controls.end() ? found->second
                                                           : (std::isfinite (defaults[p]) ? defaults[p] : 0.0f);
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                if (isInput)
                    eventInputs.push_back (p);
                else
                {
                    eventOutputs.emplace_back (kEventBytes / 8, 0);
                    lilv_instance_connect_port (instance, p, eventOutputs.back().data());
                }
            }
        }
        for (auto* node : { audio, control, input, atom })
            lilv_node_free (node);

        // The load's messages go in the first block, an empty sequence in every later one.
        messages.assign (std::max<size_t> (1, load.properties.size()) * 64 / 8 + 64, 0);
        auto& forge = host.forge;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (messages.data()), messages.size() * 8);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        const auto patchSet = UridMap::map (&host.urids, LV2_PATCH__Set);
        const auto property = UridMap::map (&host.urids, LV2_PATCH__property);
        const auto value = UridMap::map (&host.urids, LV2_PATCH__value);
        for (const auto& [uri, number] : load.properties)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, property);
            lv2_atom_forge_urid (&forge, UridMap::map (&host.urids, uri.c_str()));
            lv2_atom_forge_key (&forge, value);
            lv2_atom_forge_float (&forge, number);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        empty.atom.size = sizeof (LV2_Atom_Sequence_Body);
        empty.atom.type = UridMap::map (&host.urids, LV2_ATOM__Sequence);
        chunkType = UridMap::map (&host.urids, LV2_ATOM__Chunk);
        for (auto p : eventInputs)
            lilv_instance_connect_port (instance, p, messages.data());

        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    bool made() const noexcept { return instance != nullptr; }

    // One block of the noise; returns the nanoseconds run() took.
    double run (const PinkNoise& noise) noexcept
    {
        for (size_t i = 0; i < audioInputs.size(); ++i)
            lilv_instance_connect_port (instance, audioInputs[i], const_cast<float*> (noise.channel ((int) (i % 2))));
        for (auto& out : eventOutputs)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (out.data());
            sequence->atom.type = chunkType;
            sequence->atom.size = kEventBytes - (uint32_t) sizeof (LV2_Atom);
        }
        const auto start = std::chrono::steady_clock::now();
        lilv_instance_run (instance, (uint32_t) host.block);
        const auto end = std::chrono::steady_clock::now();
        if (! firstRunDone)
        {
            firstRunDone = true;
            for (auto p : eventInputs)
                lilv_instance_connect_port (instance, p, &empty);
        }
        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
    }

private:
    static constexpr uint32_t kEventBytes = 32768;
    Host& host;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<uint32_t> audioInputs, eventInputs;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<uint64_t>> eventOutputs;
    std::vector<uint64_t> messages;
    LV2_Atom_Sequence empty {};
    LV2_URID chunkType = 0;
    bool firstRunDone = false;
};

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The instances of one load and the noise they read.
struct Pool
{
    Load load;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;

    bool grow (Host& host, size_t count, PinkNoise& noise)
    {
        while (instances.size() < count)
        {
            auto made = std::make_unique<Instance> (host, plugin, load);
            if (! made->made())
                return false;
            for (int b = (int) std::ceil (kPreRollSeconds * kRate / host.block); --b >= 0;)
            {
                made->run (noise);
                noise.next (host.block);
            }
            instances.push_back (std::move (made));
        }
        instances.resize (count);
        return true;
    }

    // Nanoseconds of run() per cycle (each of the first `count` instances one block),
    // over the cycles of `seconds` of audio: every cycle's own time.
    std::vector<double> cycles (size_t count, double seconds, int block, PinkNoise& noise)
    {
        std::vector<double> times;
        for (int c = (int) std::max (1.0, seconds * kRate / block); --c >= 0;)
        {
            double ns = 0.0;
            for (size_t i = 0; i < count; ++i)
                ns += instances[i]->run (noise);
            noise.next (block);
            times.push_back (ns);
        }
        return times;
    }
};

double sum (const std::vector<double>& v)
{
    double total = 0.0;
    for (auto x : v)
        total += x;
    return total;
}

void printHeader (const Options& o, const char* what)
{
    std::printf ("%s: 48 kHz stereo pink noise, block %d, run() timed alone, %d repetitions of %.2f s each, "
                 "the loads in turn within each; medians\n",
                 what, o.block, o.repeats, o.seconds);
}

void compareLoads (Host& host, std::vector<Pool>& pools, const Options& o, PinkNoise& noise, size_t count)
{
    std::vector<std::vector<double>> perFrame (pools.size());
    for (int r = 0; r < o.repeats; ++r)
        for (size_t k = 0; k < pools.size(); ++k)
        {
            if (! pools[k].grow (host, count, noise))
                continue;
            const auto times = pools[k].cycles (count, o.seconds, o.block, noise);
            perFrame[k].push_back (sum (times) / ((double) times.size() * o.block * (double) count));
            // Many instances at once hold much memory: a load's instances live only in its turn.
            if (count > 1)
                pools[k].instances.clear();
        }

    const double reference = [&]
    {
        for (size_t k = 0; k < pools.size(); ++k)
            if (pools[k].load.uri == kLspUri && ! perFrame[k].empty())
                return median (perFrame[k]);
        return 0.0;
    }();
    std::printf ("%-44s %12s %12s %14s\n", "load", "ns/frame", "range", "x LSP 8 bells");
    for (size_t k = 0; k < pools.size(); ++k)
    {
        if (perFrame[k].empty())
            continue;
        const auto [low, high] = std::minmax_element (perFrame[k].begin(), perFrame[k].end());
        const double m = median (perFrame[k]);
        std::printf ("%-44s %12.1f %5.1f-%-6.1f", pools[k].load.name.c_str(), m, *low, *high);
        if (reference > 0.0)
            std::printf (" %14.2f", m / reference);
        std::printf ("\n");
    }
}

// The most instances whose cycle of one block each takes no longer than the block lasts:
// the median cycle at a count, the count scaled by the budget over it, until it holds.
// The search stops at 1000 instances (shown as 1000+), which light loads pass.
constexpr size_t kMostInstances = 1000;
void capacity (Host& host, std::vector<Pool>& pools, const Options& o, PinkNoise& noise)
{
    const double budgetNs = 1.0e9 * o.block / kRate;
    std::printf ("%-44s %10s %14s %12s\n", "load", "instances", "cycle (us)", "budget (us)");
    for (auto& pool : pools)
    {
        // The median cycle of `count` instances over the repetitions (0 where they cannot be made).
        const auto cycleOf = [&] (size_t count)
        {
            if (! pool.grow (host, count, noise))
                return 0.0;
            std::vector<double> medians;
            for (int r = 0; r < o.repeats; ++r)
                medians.push_back (median (pool.cycles (count, o.seconds, o.block, noise)));
            return median (medians);
        };

        // Scaled by the budget over the cycle until the count holds still (the cost per
        // instance grows with the count, as the instances share the caches)...
        size_t count = 16;
        double cycle = 0.0;
        for (int step = 0; step < 6; ++step)
        {
            cycle = cycleOf (count);
            if (cycle <= 0.0)
                break;
            const auto next = std::min (kMostInstances,
                                        (size_t) std::max (1.0, std::floor ((double) count * budgetNs / cycle)));
            if (next == count)
                break;
            count = next;
        }
        // ... then down by steps of 2 % until the cycle fits, and the figure is a count measured to fit.
        for (cycle = cycleOf (count); cycle > budgetNs && count > 1; cycle = cycleOf (count))
            count -= std::max<size_t> (1, count / 50);

        std::printf ("%-44s %9zu%s %14.1f %12.1f\n", pool.load.name.c_str(), count, count == kMostInstances ? "+" : " ",
                     cycle / 1000.0, budgetNs / 1000.0);
        std::fflush (stdout);
        pool.instances.clear();
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag (argv[i]);
        const auto value = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (flag == "--block")
            o.block = std::max (1, std::stoi (value()));
        else if (flag == "--seconds")
            o.seconds = std::max (0.05, std::stod (value()));
        else if (flag == "--repeats")
            o.repeats = std::max (1, std::stoi (value()));
        else if (flag == "--compare")
            o.mode = Options::compare;
        else if (flag == "--many")
        {
            o.mode = Options::many;
            o.instances = std::max (1, std::stoi (value()));
        }
        else if (flag == "--capacity")
            o.mode = Options::capacity;
        else if (flag == "--load")
            o.loads.push_back (value());
        else
        {
            std::fprintf (stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (o.loads.empty())
        o.loads = { "moving", "presets", "lsp8", "calf-phaser", "calf-envelope" };

    Host host (o.block);
    std::vector<Pool> pools;
    for (const auto& name : o.loads)
        for (auto& load : loadsNamed (name))
        {
            if (load.uri.empty())
                return 1;
            const auto* plugin = host.find (load.uri);
            if (plugin == nullptr)
            {
                std::printf ("(%s left out: %s is not on LV2_PATH)\n", load.name.c_str(), load.uri.c_str());
                continue;
            }
            pools.push_back ({ std::move (load), plugin, {} });
        }

    PinkNoise noise;
    juce::ScopedNoDenormals noDenormals;
    if (o.mode == Options::capacity)
    {
        printHeader (o, "Instances that fit one core");
        capacity (host, pools, o, noise);
    }
    else
    {
        printHeader (o, o.mode == Options::many ? "Many instances per cycle, cost per instance" : "One instance each");
        if (o.mode == Options::many)
            std::printf ("%d instances of each load per cycle\n", o.instances);
        compareLoads (host, pools, o, noise, o.mode == Options::many ? (size_t) o.instances : 1);
    }
    return 0;
}
