// Loads the LV2 bundle through lilv, the LV2 reference library, and drives the plug-in
// as a bare host does: only the ports it needs connected (the host's "enabled" port
// left unconnected), parameters set with patch:Set and read back with patch:Get.
//
//   orvane_lv2_probe <plug-in URI>        (LV2_PATH names the folder holding the bundle)
//   orvane_lv2_probe save-state <plug-in URI> <folder> [identifier=value ...]
//
// Checks the parameters' description (choice scale points in the parameter's own range)
// and the plug-in's answers: the Bypass parameter bypasses, a patch:Get is answered
// with one patch:Set per parameter carrying its current value (over several blocks
// when the output buffer is small), a patch:Get for one property with that property
// alone, and one for another subject not at all. Exit code 0 means every check passed.
#include "HostVerdicts.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

using HostChecks::check;
using HostChecks::failures;

namespace
{
// The host's URI map; the plug-in may map from its own threads.
struct UridMap
{
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto [it, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }

    const std::string& unmap (LV2_URID id) { return uris.at (id - 1); }

    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    }

    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto& self = *static_cast<UridMap*> (handle);
        const std::lock_guard<std::mutex> guard (self.lock);
        return id >= 1 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
    }
};

struct Parameter
{
    std::string uri;
    float defaultValue = 0, minimum = 0, maximum = 1;
    std::vector<std::pair<float, std::string>> scalePoints; // sorted by value
};

float nodeFloat (LilvWorld* world, const LilvNode* subject, const char* predicate, float fallback)
{
    LilvNode* p = lilv_new_uri (world, predicate);
    LilvNode* value = lilv_world_get (world, subject, p, nullptr);
    const auto result = value != nullptr && lilv_node_is_float (value) ? lilv_node_as_float (value)
                        : value != nullptr && lilv_node_is_int (value) ? (float) lilv_node_as_int (value)
                                                                       : fallback;
    lilv_node_free (value);
    lilv_node_free (p);
    return result;
}

std::vector<Parameter> readParameters (LilvWorld* world, const LilvPlugin* plugin)
{
    std::vector<Parameter> result;
    lilv_plugin_get_num_ports (plugin); // loads the plug-in's description
    LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
    LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    LilvNode* rdfsLabel = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* nodes = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    LILV_FOREACH (nodes, i, nodes)
    {
        const LilvNode* node = lilv_nodes_get (nodes, i);
        Parameter p;
        p.uri = lilv_node_as_uri (node);
        p.defaultValue = nodeFloat (world, node, LV2_CORE__default, NAN);
        p.minimum = nodeFloat (world, node, LV2_CORE__minimum, NAN);
        p.maximum = nodeFloat (world, node, LV2_CORE__maximum, NAN);
        LilvNodes* points = lilv_world_find_nodes (world, node, scalePoint, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            const LilvNode* point = lilv_nodes_get (points, j);
            LilvNode* label = lilv_world_get (world, point, rdfsLabel, nullptr);
            p.scalePoints.emplace_back (
                nodeFloat (world, point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value", NAN),
                label != nullptr ? lilv_node_as_string (label) : "");
            lilv_node_free (label);
        }
        lilv_nodes_free (points);
        std::sort (p.scalePoints.begin(), p.scalePoints.end());
        result.push_back (std::move (p));
    }
    lilv_nodes_free (nodes);
    for (auto* n : { writable, scalePoint, rdfsLabel })
        lilv_node_free (n);
    return result;
}

// Every discrete parameter's scale points sit at its indices 0 .. n-1, which is also
// its range, each with a name of its own.
void checkScalePoints (const std::vector<Parameter>& parameters)
{
    int enumerated = 0, misplaced = 0;
    std::string first;
    for (const auto& p : parameters)
    {
        if (p.scalePoints.empty())
            continue;
        ++enumerated;
        std::set<std::string> labels;
        bool atIndices = p.minimum == 0.0f && p.maximum == (float) (p.scalePoints.size() - 1);
        for (std::size_t k = 0; k < p.scalePoints.size(); ++k)
        {
            atIndices = atIndices && p.scalePoints[k].first == (float) k;
            labels.insert (p.scalePoints[k].second);
        }
        if ((! atIndices || labels.size() != p.scalePoints.size()) && misplaced++ == 0)
            first = p.uri;
    }
    check (parameters.size() == 292, "292 parameters are writable (got " + std::to_string (parameters.size()) + ")");
    check (enumerated == 119 && misplaced == 0, "the scale points of all " + std::to_string (enumerated)
                                                    + " choices and switches equal their indices ("
                                                    + std::to_string (misplaced) + " do not, first " + first + ")");
}

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kBlock = 512;

struct Probe
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    LV2_URID_Map mapFeatureData { &urids, UridMap::mapCallback };
    LV2_URID_Unmap unmapFeatureData { &urids, UridMap::unmapCallback };
    LV2_Atom_Forge forge {};

    LV2_URID atomChunk = 0, atomFloat = 0, atomObject = 0, atomUrid = 0, atomSequence = 0;
    LV2_URID patchSet = 0, patchGet = 0, patchSubject = 0, patchProperty = 0, patchValue = 0;
    std::string pluginUri;

    std::vector<float> input[2], output[2];
    alignas (8) uint8_t control[16384] {};
    std::vector<uint8_t> notifications; // the output sequence, 8-byte aligned below
    uint32_t notificationCapacity = 0, outPort = 0;

    uint32_t portIndex (const char* symbol)
    {
        LilvNode* s = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        check (port != nullptr, std::string ("port ") + symbol);
        return port != nullptr ? lilv_port_get_index (plugin, port) : 0;
    }

    bool instantiate()
    {
        atomChunk = urids.map (LV2_ATOM__Chunk);
        atomFloat = urids.map (LV2_ATOM__Float);
        atomObject = urids.map (LV2_ATOM__Object);
        atomUrid = urids.map (LV2_ATOM__URID);
        atomSequence = urids.map (LV2_ATOM__Sequence);
        patchSet = urids.map (LV2_PATCH__Set);
        patchGet = urids.map (LV2_PATCH__Get);
        patchSubject = urids.map (LV2_PATCH__subject);
        patchProperty = urids.map (LV2_PATCH__property);
        patchValue = urids.map (LV2_PATCH__value);
        lv2_atom_forge_init (&forge, &mapFeatureData);

        static const int32_t maxBlock = (int32_t) kBlock;
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
              urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, kSampleRate, features);
        check (instance != nullptr, "instance created");
        if (instance == nullptr)
            return false;

        // The main bus, the event ports and nothing else: the sidechain, latency,
        // free-wheeling and enabled ports are all optional.
        const char* audioSymbols[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
        std::vector<float>* audioBuffers[] = { &input[0], &input[1], &output[0], &output[1] };
        for (int i = 0; i < 4; ++i)
        {
            audioBuffers[i]->assign (kBlock, 0.0f);
            lilv_instance_connect_port (instance, portIndex (audioSymbols[i]), audioBuffers[i]->data());
        }
        lilv_instance_connect_port (instance, portIndex ("in"), control);
        outPort = portIndex ("out");
        setNotificationCapacity (32768);
        lilv_instance_activate (instance);
        return true;
    }

    void setNotificationCapacity (uint32_t bytes)
    {
        notificationCapacity = bytes;
        notifications.assign (bytes + 8, 0);
        lilv_instance_connect_port (instance, outPort, alignedNotifications());
    }

    uint8_t* alignedNotifications()
    {
        auto address = reinterpret_cast<std::uintptr_t> (notifications.data());
        return notifications.data() + ((8 - address % 8) % 8);
    }

    // Messages for the next block, written into the control port's sequence.
    void beginMessages()
    {
        lv2_atom_forge_set_buffer (&forge, control, sizeof (control));
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        messagesOpen = true;
    }

    void set (const std::string& property, float value)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    void get (const std::string& subject, const std::string& property)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchGet);
        if (! subject.empty())
        {
            lv2_atom_forge_key (&forge, patchSubject);
            lv2_atom_forge_urid (&forge, urids.map (subject.c_str()));
        }
        if (! property.empty())
        {
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
        }
        lv2_atom_forge_pop (&forge, &object);
    }

    // Runs one block of fresh noise with the messages written since beginMessages (or
    // none). Returns whether the audio came back unchanged; the plug-in's patch:Set
    // messages are added to `reported`.
    bool run (std::vector<std::pair<std::string, float>>& reported)
    {
        if (! messagesOpen)
            beginMessages();
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        messagesOpen = false;

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (alignedNotifications());
        out->atom.type = atomChunk;
        out->atom.size = notificationCapacity - (uint32_t) sizeof (LV2_Atom);

        for (int ch = 0; ch < 2; ++ch)
            for (auto& x : input[ch])
                x = (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / (float) (1u << 24) - 0.5f;
        lilv_instance_run (instance, kBlock);

        if (out->atom.type == atomSequence)
        {
            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                if (event->body.type != atomObject)
                    continue;
                const auto* message = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (message->body.otype != patchSet)
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (message, patchProperty, &property, patchValue, &value, 0);
                if (property != nullptr && property->type == atomUrid && value != nullptr && value->type == atomFloat)
                    reported.emplace_back (urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body),
                                           reinterpret_cast<const LV2_Atom_Float*> (value)->body);
            }
        }
        return input[0] == output[0] && input[1] == output[1];
    }

    // A switch takes effect within its block and its 10 ms ramp within the next; the
    // four blocks after those tell.
    int unchangedAfterSwitch()
    {
        std::vector<std::pair<std::string, float>> ignored;
        run (ignored);
        run (ignored);
        int unchanged = 0;
        for (int i = 0; i < 4; ++i)
            unchanged += run (ignored) ? 1 : 0;
        return unchanged;
    }

    LV2_Atom_Forge_Frame sequenceFrame {}, object {};
    bool messagesOpen = false;
    uint32_t noise = 12345u;
};

bool findPlugin (Probe& probe, const std::string& uri)
{
    probe.world = lilv_world_new();
    lilv_world_load_all (probe.world);
    LilvNode* uriNode = lilv_new_uri (probe.world, uri.c_str());
    probe.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (probe.world), uriNode);
    lilv_node_free (uriNode);
    check (probe.plugin != nullptr, "lilv finds " + uri);
    probe.pluginUri = uri;
    return probe.plugin != nullptr;
}

// Sets parameters ("identifier=value") with patch:Set and saves the plug-in's state
// into a folder the way lilv hosts do, for other hosts to load. "port:symbol=value"
// saves a control port's value with it, as a host saves the ports it drives.
std::map<std::string, float> savedPortValues;
LV2_URID savedPortType = 0; // atom:Float in the saving probe's map

const void* savedPortValue (const char* symbol, void*, uint32_t* size, uint32_t* type)
{
    const auto it = savedPortValues.find (symbol);
    if (it == savedPortValues.end())
        return nullptr;
    *size = sizeof (float);
    *type = savedPortType;
    return &it->second;
}

int saveState (const std::string& uri, const std::string& folder, int numSettings, char** settings)
{
    Probe probe;
    if (! findPlugin (probe, uri) || ! probe.instantiate())
        return 1;
    probe.beginMessages();
    for (int i = 0; i < numSettings; ++i)
    {
        const std::string setting (settings[i]);
        const auto equals = setting.find ('=');
        check (equals != std::string::npos, "setting " + setting);
        if (equals == std::string::npos)
            continue;
        const auto name = setting.substr (0, equals);
        const auto value = std::stof (setting.substr (equals + 1));
        if (name.rfind ("port:", 0) == 0)
            savedPortValues[name.substr (5)] = value;
        else
            probe.set (uri + ":" + name, value);
    }
    std::vector<std::pair<std::string, float>> reported;
    probe.run (reported);

    savedPortType = probe.atomFloat;
    const LV2_Feature mapFeature { LV2_URID__map, &probe.mapFeatureData };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &probe.unmapFeatureData };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
    LilvState* state = lilv_state_new_from_instance (probe.plugin, probe.instance, &probe.mapFeatureData, nullptr,
                                                     nullptr, nullptr, folder.c_str(), savedPortValue, nullptr, 0,
                                                     features);
    check (state != nullptr
               && lilv_state_save (probe.world, &probe.mapFeatureData, &probe.unmapFeatureData, state, nullptr,
                                   folder.c_str(), "state.ttl")
                      == 0,
           "state saved in " + folder);
    lilv_state_free (state);
    lilv_instance_deactivate (probe.instance);
    lilv_instance_free (probe.instance);
    lilv_world_free (probe.world);
    return failures == 0 ? 0 : 1;
}

int runChecks (const std::string& uri)
{
    Probe probe;
    if (! findPlugin (probe, uri))
        return 1;

    const auto parameters = readParameters (probe.world, probe.plugin);
    checkScalePoints (parameters);
    if (! probe.instantiate())
        return 1;

    const auto param = [&uri] (const char* id) { return uri + ":" + id; };
    std::vector<std::pair<std::string, float>> reported;

    probe.beginMessages();
    probe.set (param ("outputTrimDb"), -12.0f);
    check (probe.unchangedAfterSwitch() == 0, "at -12 dB output every block is processed");

    // With the enabled port unconnected the plug-in's own Bypass is the only bypass.
    probe.beginMessages();
    probe.set (param ("pluginBypass"), 1.0f);
    check (probe.unchangedAfterSwitch() == 4,
           "Bypass set through its LV2 parameter passes every block through unchanged (enabled port unconnected)");

    // A full report into an output buffer that holds a few dozen messages a block.
    probe.setNotificationCapacity (4096);
    probe.beginMessages();
    probe.get ({}, {});
    int blocks = 0;
    for (std::size_t before = 0; blocks < 40; ++blocks)
    {
        before = reported.size();
        probe.run (reported);
        if (reported.size() == before && blocks > 0)
            break;
    }
    std::map<std::string, int> times;
    std::map<std::string, float> values;
    for (const auto& [property, value] : reported)
    {
        ++times[property];
        values[property] = value;
    }
    int missing = 0, repeated = 0, wrong = 0;
    std::string firstWrong;
    for (const auto& p : parameters)
    {
        const auto it = times.find (p.uri);
        missing += it == times.end() ? 1 : 0;
        repeated += it != times.end() && it->second > 1 ? 1 : 0;
        if (it == times.end())
            continue;
        const auto expected = p.uri == param ("outputTrimDb")   ? -12.0f
                              : p.uri == param ("pluginBypass") ? 1.0f
                                                                : p.defaultValue;
        if (std::abs (values[p.uri] - expected) > 1.0e-4f * std::max (1.0f, std::abs (expected)) && wrong++ == 0)
            firstWrong = p.uri + " reads " + std::to_string (values[p.uri]) + " for " + std::to_string (expected);
    }
    check (missing == 0 && repeated == 0 && times.size() == parameters.size(),
           "patch:Get is answered with one patch:Set per parameter (" + std::to_string (times.size()) + " answered, "
               + std::to_string (missing) + " missing, " + std::to_string (repeated) + " repeated)");
    check (wrong == 0, "each answer carries the parameter's current value (" + std::to_string (wrong)
                           + " differ, first " + firstWrong + ")");
    check (blocks > 2 && missing == 0,
           "the answers were spread over " + std::to_string (blocks) + " blocks of a small output buffer, none lost");

    probe.setNotificationCapacity (32768);
    reported.clear();
    probe.beginMessages();
    probe.set (param ("stage1_filterMode"), 3.0f);
    probe.get (uri, param ("stage1_filterMode"));
    probe.run (reported);
    check (reported.size() == 1 && reported[0].first == param ("stage1_filterMode") && reported[0].second == 3.0f,
           "patch:Get for one property answers with that property alone, at its new value (choice index 3)");

    reported.clear();
    probe.beginMessages();
    probe.get ("urn:orvane:someone-else", {});
    probe.run (reported);
    probe.run (reported);
    check (reported.empty(), "patch:Get for another subject goes unanswered");

    lilv_instance_deactivate (probe.instance);
    lilv_instance_free (probe.instance);
    lilv_world_free (probe.world);
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 4 && std::strcmp (argv[1], "save-state") == 0)
        return saveState (argv[2], argv[3], argc - 4, argv + 4);
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvane_lv2_probe <plug-in URI>\n"
                              "       orvane_lv2_probe save-state <plug-in URI> <folder> [identifier=value ...]\n"
                              "LV2_PATH names the folder holding the bundle.\n");
        return 2;
    }
    return runChecks (argv[1]);
}
