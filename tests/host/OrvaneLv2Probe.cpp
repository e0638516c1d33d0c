// Loads the LV2 bundle through lilv, the LV2 reference library, and drives the plug-in
// as a bare host does: only the ports it needs connected (the host's "enabled" port
// left unconnected), parameters set with patch:Set and read back with patch:Get.
//
//   orvane_lv2_probe <plug-in URI>        (LV2_PATH names the folder holding the bundle)
//   orvane_lv2_probe save-state <plug-in URI> <folder> [identifier=value ...]
//   orvane_lv2_probe reactivate <plug-in URI> <preset folder> [random settings]
//   orvane_lv2_probe lifecycle <plug-in URI> <preset folder> [cycles] [threads]
//   orvane_lv2_probe release <plug-in URI>
//   orvane_lv2_probe first-instances <plug-in URI> [threads]
//   orvane_lv2_probe handover <plug-in URI> [rounds]
//   orvane_lv2_probe state-cost <plug-in URI> [repetitions]
//   orvane_lv2_probe instances <plug-in URI> <count> [idle seconds] [play seconds]
//
// reactivate: for each preset document and each random setting, an instance deactivated
// and activated after playing renders bit-identically to a new instance restored to the
// same state. lifecycle: host threads create, restore, play, save and destroy instances
// (some right after a restore) while the plug-in's message thread runs. release: the
// release of a process's last instance is timed. first-instances: the process's first
// instances are made on several threads at once. handover: the last instance is
// destroyed on one host thread while another makes and restores the next, which must
// take its restore and not hang. state-cost: prints what a state save
// and a restore cost the host's thread. instances: many instances in one
// process; with idle seconds, the process's CPU use while audio is stopped is printed.
//
// Checks the parameters' description (choice scale points in the parameter's own range)
// and the plug-in's answers: the Bypass parameter bypasses, a patch:Get is answered
// with one patch:Set per parameter carrying its current value (over several blocks
// when the output buffer is small), a patch:Get for one property with that property
// alone, and one for another subject not at all. Exit code 0 means every check passed.
#include "HostThreadsMeeting.h"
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

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using HostChecks::check;
using HostChecks::failures;
using HostChecks::quietPasses;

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
    Probe()
        : urids (ownUrids)
    {
    }
    // Several instances of one host share its URI map.
    explicit Probe (UridMap& shared)
        : urids (shared)
    {
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap ownUrids;
    UridMap& urids;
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
        // lilv's world serves one thread at a time.
        std::unique_lock<std::mutex> guard;
        if (worldLock != nullptr)
            guard = std::unique_lock<std::mutex> (*worldLock);
        LilvNode* s = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        check (port != nullptr, std::string ("port ") + symbol);
        return port != nullptr ? lilv_port_get_index (plugin, port) : 0;
    }

    bool instantiate (bool activate = true)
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
        if (descriptor != nullptr)
        {
            // Straight through the library's descriptor, as a host with a loader of its
            // own does: lilv's world is not touched, so threads may do this at once.
            if (auto* handle = descriptor->instantiate (descriptor, kSampleRate, bundlePath.c_str(), features))
                instance = new LilvInstance { descriptor, handle, nullptr };
        }
        else
        {
            instance = lilv_plugin_instantiate (plugin, kSampleRate, features);
        }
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
        if (activate)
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

    // Ends the instance, made by lilv or through the descriptor.
    void free()
    {
        if (descriptor == nullptr)
            lilv_instance_free (instance);
        else if (instance != nullptr)
        {
            descriptor->cleanup (instance->lv2_handle);
            delete instance;
        }
        instance = nullptr;
    }

    LV2_Atom_Forge_Frame sequenceFrame {}, object {};
    bool messagesOpen = false;
    uint32_t noise = 12345u;
    // Set to make instances through the library's descriptor instead of lilv, with the
    // lock that guards the host's lilv world (taken here only around lilv's calls).
    const LV2_Descriptor* descriptor = nullptr;
    std::string bundlePath;
    std::mutex* worldLock = nullptr;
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
// A preset document's values, as its <PARAM id=".." value=".."/> elements give them.
std::vector<std::pair<std::string, float>> readPresetValues (const std::filesystem::path& file)
{
    std::ifstream in (file);
    std::stringstream text;
    text << in.rdbuf();
    const auto document = text.str();
    std::vector<std::pair<std::string, float>> values;
    const std::string idMark = "<PARAM id=\"", valueMark = "value=\"";
    for (auto at = document.find (idMark); at != std::string::npos; at = document.find (idMark, at + 1))
    {
        const auto idStart = at + idMark.size();
        const auto idEnd = document.find ('"', idStart);
        const auto valueStart = document.find (valueMark, idEnd);
        if (idEnd == std::string::npos || valueStart == std::string::npos)
            break;
        values.emplace_back (document.substr (idStart, idEnd - idStart),
                             std::stof (document.substr (valueStart + valueMark.size())));
    }
    return values;
}

std::vector<std::filesystem::path> presetFiles (const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        if (entry.path().extension() == ".tovpreset")
            files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    return files;
}

// One host with one URI map and one lilv world for all its instances. lilv's world
// is not for several threads at once: every call that reaches it holds worldLock.
// The plug-in's own entry points (activate, run, deactivate) are called directly.
struct Host
{
    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string uri;
    std::mutex worldLock;

    bool open (const std::string& pluginUri)
    {
        Probe finder (urids);
        if (! findPlugin (finder, pluginUri))
            return false;
        world = finder.world;
        plugin = finder.plugin;
        uri = pluginUri;
        return true;
    }

    ~Host()
    {
        if (world != nullptr)
            lilv_world_free (world);
        if (library != nullptr)
            dlclose (library);
    }

    // From now on instances are made through the library's own descriptor, which the
    // host opened itself, without lilv: host threads may then make them at once.
    bool useDescriptor()
    {
        const auto path = [] (const LilvNode* node)
        {
            char* parsed = lilv_file_uri_parse (lilv_node_as_uri (node), nullptr);
            std::string result = parsed != nullptr ? parsed : "";
            lilv_free (parsed);
            return result;
        };
        library = dlopen (path (lilv_plugin_get_library_uri (plugin)).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"))
                                        : nullptr;
        for (uint32_t i = 0; entry != nullptr && descriptor == nullptr; ++i)
        {
            const auto* found = entry (i);
            if (found == nullptr)
                break;
            if (uri == found->URI)
                descriptor = found;
        }
        bundlePath = path (lilv_plugin_get_bundle_uri (plugin));
        check (descriptor != nullptr, "the library's descriptor for " + uri);
        return descriptor != nullptr;
    }

    std::unique_ptr<Probe> instantiate (bool activate)
    {
        auto probe = std::make_unique<Probe> (urids);
        probe->world = world;
        probe->plugin = plugin;
        probe->pluginUri = uri;
        probe->descriptor = descriptor;
        probe->bundlePath = bundlePath;
        std::unique_lock<std::mutex> guard (worldLock, std::defer_lock);
        if (descriptor == nullptr)
            guard.lock();
        else
            probe->worldLock = &worldLock;
        if (! probe->instantiate (activate))
            return nullptr;
        return probe;
    }

    void destroy (std::unique_ptr<Probe> probe)
    {
        lilv_instance_deactivate (probe->instance);
        std::unique_lock<std::mutex> guard (worldLock, std::defer_lock);
        if (descriptor == nullptr)
            guard.lock();
        probe->free();
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    std::string bundlePath;

    static const void* noPortValue (const char*, void*, uint32_t*, uint32_t*) { return nullptr; }

    LilvState* save (Probe& probe)
    {
        LV2_URID_Unmap unmap { &urids, UridMap::unmapCallback };
        const LV2_Feature mapFeature { LV2_URID__map, &probe.mapFeatureData };
        const LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
        const LV2_Feature* features[] = { &mapFeature, &unmapFeature, nullptr };
        const std::lock_guard<std::mutex> guard (worldLock);
        return lilv_state_new_from_instance (plugin, probe.instance, &probe.mapFeatureData, nullptr, nullptr, nullptr,
                                             nullptr, noPortValue, nullptr, 0, features);
    }

    void restore (Probe& probe, const LilvState* state)
    {
        const LV2_Feature mapFeature { LV2_URID__map, &probe.mapFeatureData };
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        const std::lock_guard<std::mutex> guard (worldLock);
        lilv_state_restore (state, probe.instance, nullptr, nullptr, 0, features);
    }

    void freeState (LilvState* state)
    {
        const std::lock_guard<std::mutex> guard (worldLock);
        lilv_state_free (state);
    }

    // A state holding a preset's values: an instance is sent them, plays a few
    // blocks and is saved.
    LilvState* presetState (const std::vector<std::pair<std::string, float>>& values)
    {
        auto source = instantiate (true);
        if (source == nullptr)
            return nullptr;
        sendValues (*source, values);
        std::vector<std::pair<std::string, float>> ignored;
        for (int i = 0; i < 4; ++i)
            source->run (ignored);
        auto* state = save (*source);
        destroy (std::move (source));
        return state;
    }

    void sendValues (Probe& probe, const std::vector<std::pair<std::string, float>>& values)
    {
        probe.beginMessages();
        for (const auto& [id, value] : values)
            probe.set (uri + ":" + id, value);
    }
};

// Plays numBlocks blocks of the noise that seed starts, and returns the output.
std::vector<float> play (Probe& probe, uint32_t seed, int numBlocks)
{
    std::vector<float> rendered;
    std::vector<std::pair<std::string, float>> ignored;
    probe.noise = seed;
    for (int block = 0; block < numBlocks; ++block)
    {
        probe.run (ignored);
        for (uint32_t i = 0; i < kBlock; ++i)
            for (int ch = 0; ch < 2; ++ch)
                rendered.push_back (probe.output[ch][i]);
    }
    return rendered;
}

// An instance deactivated and activated again renders what a new instance restored to
// the same state renders: nothing it heard before carries over. Its second of noise is
// compared bit for bit with the new instance's.
//  - For each preset document: a state saved with its values is restored into a new
//    instance, which is activated and plays a second of noise; and into another, which
//    first plays other noise, then is deactivated, activated and plays the same second.
//  - For random settings (any value of every parameter a preset may set, whole indices
//    for choices and switches): a state is saved with the setting's values. An instance
//    is sent two other settings in turn and plays a quarter of a second of the first and
//    two blocks of the second (its glides and fades still running); it is deactivated,
//    restored to the state (as a host reloading a session does between deactivating and
//    activating), activated and plays the second; a new instance restored to the state
//    plays it too.
int reactivationChecks (const std::string& uri, const std::string& folder, int randomSettings)
{
    Host host;
    if (! host.open (uri))
        return 1;
    constexpr int blocks = 94; // one second
    const auto files = presetFiles (folder);
    check (files.size() == 31, std::to_string (files.size()) + " preset documents");
    std::mt19937 random (20261218);
    const auto parameters = readParameters (host.world, host.plugin);
    const auto randomSetting = [&]
    {
        std::vector<std::pair<std::string, float>> values;
        for (const auto& p : parameters)
        {
            const auto id = p.uri.substr (p.uri.rfind (':') + 1);
            if (id == "pluginBypass")
                continue;
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            const auto value = p.minimum + unit (random) * (p.maximum - p.minimum);
            values.emplace_back (id, p.scalePoints.empty() ? value : std::round (value));
        }
        return values;
    };

    std::printf ("%-36s %14s %12s\n", "setting", "first differs", "largest");
    int matching = 0, compared = 0;
    const auto compare =
        [&] (const std::string& name, const std::vector<float>& expected, const std::vector<float>& again)
    {
        long firstDifference = -1;
        float largest = 0.0f;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i] != again[i])
            {
                if (firstDifference < 0)
                    firstDifference = (long) i / 2;
                largest = std::max (largest, std::abs (expected[i] - again[i]));
            }
        std::printf ("%-36s %14ld %12.6g\n", name.c_str(), firstDifference, (double) largest);
        ++compared;
        if (firstDifference >= 0)
            check (false, name + ": reactivated renders what a new restored instance renders");
        else
            ++matching;
    };

    for (const auto& file : files)
    {
        const auto name = file.stem().string();
        auto* state = host.presetState (readPresetValues (file));
        auto fresh = host.instantiate (false);
        auto used = host.instantiate (false);
        if (state == nullptr || fresh == nullptr || used == nullptr)
        {
            check (false, name + ": state and instances");
            continue;
        }
        host.restore (*fresh, state);
        lilv_instance_activate (fresh->instance);
        const auto expected = play (*fresh, 777u, blocks);

        host.restore (*used, state);
        lilv_instance_activate (used->instance);
        play (*used, 4242u, blocks);
        lilv_instance_deactivate (used->instance);
        lilv_instance_activate (used->instance);
        compare (name, expected, play (*used, 777u, blocks));
        host.destroy (std::move (fresh));
        host.destroy (std::move (used));
        host.freeState (state);
    }

    for (int r = 0; r < randomSettings; ++r)
    {
        const auto name = "random setting " + std::to_string (r + 1);
        auto* state = host.presetState (randomSetting());
        const auto first = randomSetting();
        const auto second = randomSetting();
        auto used = host.instantiate (true);
        auto fresh = host.instantiate (false);
        if (state == nullptr || used == nullptr || fresh == nullptr)
        {
            check (false, name + ": state and instances");
            continue;
        }
        host.sendValues (*used, first);
        play (*used, 4242u + (uint32_t) r, blocks / 4);
        host.sendValues (*used, second);
        play (*used, 99u + (uint32_t) r, 2);
        lilv_instance_deactivate (used->instance);
        host.restore (*used, state);
        lilv_instance_activate (used->instance);
        const auto again = play (*used, 777u, blocks);

        host.restore (*fresh, state);
        lilv_instance_activate (fresh->instance);
        compare (name, play (*fresh, 777u, blocks), again);
        host.destroy (std::move (fresh));
        host.destroy (std::move (used));
        host.freeState (state);
    }
    quietPasses = false;
    check (matching == compared && compared == (int) files.size() + randomSettings,
           std::to_string (matching) + " of " + std::to_string (compared)
               + " presets and random settings: the reactivated instance renders bit-identically");
    return failures == 0 ? 0 : 1;
}

// A host's life on threads of its own, none of them the plug-in's message thread:
// each creates instances, restores a preset's state into them, activates them, sends
// them another preset's values, plays a few blocks, saves them, and destroys each a
// few cycles later, while the plug-in's message thread takes the restores up.
int lifecycleChecks (const std::string& uri, const std::string& folder, int cycles, int numThreads)
{
    Host host;
    if (! host.open (uri))
        return 1;
    std::vector<std::vector<std::pair<std::string, float>>> presets;
    for (const auto& file : presetFiles (folder))
        presets.push_back (readPresetValues (file));
    check (! presets.empty(), "preset documents");
    std::vector<LilvState*> states;
    for (std::size_t i = 0; i < presets.size() && i < 6; ++i)
        states.push_back (host.presetState (presets[i * 5 % presets.size()]));
    if (presets.empty() || std::find (states.begin(), states.end(), nullptr) != states.end())
        return 1;

    std::atomic<int> nonFinite { 0 }, done { 0 }, saved { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                std::vector<std::unique_ptr<Probe>> alive;
                std::vector<std::pair<std::string, float>> ignored;
                for (int c = 0; c < cycles; ++c)
                {
                    auto probe = host.instantiate (false);
                    if (probe == nullptr)
                        continue;
                    probe->noise = (uint32_t) (t * 100003 + c);
                    host.restore (*probe, states[(std::size_t) (t + c) % states.size()]);
                    lilv_instance_activate (probe->instance);
                    host.sendValues (*probe, presets[(std::size_t) (t * 7 + c) % presets.size()]);
                    for (int b = 0; b < 3; ++b)
                    {
                        probe->run (ignored);
                        for (int ch = 0; ch < 2; ++ch)
                            for (auto x : probe->output[ch])
                                nonFinite += std::isfinite (x) ? 0 : 1;
                    }
                    if (auto* state = host.save (*probe))
                    {
                        ++saved;
                        host.freeState (state);
                    }
                    alive.push_back (std::move (probe));
                    // Lifetimes of some tens of milliseconds to a few tenths of a
                    // second, so that the message thread's work for an instance may
                    // fall at any moment of its life, its end included.
                    std::this_thread::sleep_for (std::chrono::milliseconds ((t * 13 + c * 7) % 40));
                    if (alive.size() > 3)
                    {
                        // Every instance alive is moved once more, the oldest just
                        // before it goes, so that the message thread has changes to
                        // take up while it is destroyed.
                        for (std::size_t k = 0; k < alive.size(); ++k)
                        {
                            host.sendValues (*alive[k], presets[((std::size_t) (t + c * 3) + k) % presets.size()]);
                            alive[k]->run (ignored);
                        }
                        std::this_thread::sleep_for (std::chrono::milliseconds ((t + c * 3) % 25));
                        // Restored and destroyed at once: the take-up the restore asks
                        // the message thread for meets the teardown.
                        host.restore (*alive.front(), states[(std::size_t) (t + c) % states.size()]);
                        host.destroy (std::move (alive.front()));
                        alive.erase (alive.begin());
                    }
                    ++done;
                }
                for (auto& probe : alive)
                    host.destroy (std::move (probe));
            });
    for (auto& thread : threads)
        thread.join();
    for (auto* state : states)
        host.freeState (state);

    const auto total = cycles * numThreads;
    quietPasses = false;
    check (done == total && saved == total, std::to_string (done.load()) + " of " + std::to_string (total)
                                                + " cycles of create, restore, play, save " + "and destroy on "
                                                + std::to_string (numThreads) + " host threads ("
                                                + std::to_string (saved.load()) + " saved)");
    check (nonFinite == 0, "every output sample finite");
    return failures == 0 ? 0 : 1;
}

// The process's only instance plays, takes a restore (which the plug-in's message thread
// takes up) and is destroyed; destroying it ends the plug-in's message thread.
int releaseLastInstance (const std::string& uri)
{
    Host host;
    if (! host.open (uri))
        return 1;
    auto probe = host.instantiate (true);
    if (probe == nullptr)
        return 1;
    std::vector<std::pair<std::string, float>> ignored;
    host.sendValues (*probe, { { "stage1_enabled", 1.0f }, { "stage1_filterMode", 6.0f }, { "outputTrimDb", -3.0f } });
    for (int b = 0; b < 8; ++b)
        probe->run (ignored);
    auto* state = host.save (*probe);
    host.restore (*probe, state);
    host.freeState (state);
    probe->run (ignored);
    // The message thread has gone back to sleep by the time a host removes a plug-in.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto start = std::chrono::steady_clock::now();
    host.destroy (std::move (probe));
    const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    std::printf ("last instance released in %.2f ms\n", took);
    // A release that waits for a sleeping loop's timeout takes a second or more.
    check (took < 250.0, "the last instance's release does not wait for a timeout");
    return failures == 0 ? 0 : 1;
}

// The process's first instances, made through the library's descriptor on several host
// threads at once, played and destroyed.
int firstInstances (const std::string& uri, int numThreads)
{
    Host host;
    if (! host.open (uri) || ! host.useDescriptor())
        return 1;
    std::mutex lock;
    std::condition_variable go;
    int waiting = numThreads;
    std::atomic<int> made { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&]
            {
                {
                    std::unique_lock<std::mutex> guard (lock);
                    if (--waiting == 0)
                        go.notify_all();
                    else
                        go.wait (guard, [&] { return waiting == 0; });
                }
                auto probe = host.instantiate (true);
                if (probe == nullptr)
                    return;
                std::vector<std::pair<std::string, float>> ignored;
                probe->run (ignored);
                host.destroy (std::move (probe));
                ++made;
            });
    for (auto& thread : threads)
        thread.join();
    quietPasses = false;
    check (made == numThreads, std::to_string (made.load()) + " of " + std::to_string (numThreads)
                                   + " first instances made, played and destroyed on as many threads at once");
    return failures == 0 ? 0 : 1;
}

// Round after round, the process's only instance is destroyed on one host thread while
// another makes the next and restores a state into it, the making started a little
// later each round so that it lands at every point of the destruction. The new
// instance must report the restored value within two seconds. A round whose threads
// have not ended within ten seconds is a hang, reported before exiting (its threads
// cannot be joined).
int handover (const std::string& uri, int rounds)
{
    Host host;
    if (! host.open (uri) || ! host.useDescriptor())
        return 1;
    const float trims[] = { -6.0f, -12.0f };
    LilvState* states[] = { host.presetState ({ { "outputTrimDb", trims[0] } }),
                            host.presetState ({ { "outputTrimDb", trims[1] } }) };
    auto current = host.instantiate (true);
    if (states[0] == nullptr || states[1] == nullptr || current == nullptr)
        return 1;
    const auto trim = uri + ":outputTrimDb";

    int completed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<Probe> next;
        HostChecks::runMeetingOrExitOnHang (
            [&, old = std::move (current)]() mutable { host.destroy (std::move (old)); },
            [&]
            {
                next = host.instantiate (true);
                if (next != nullptr)
                    host.restore (*next, states[round % 2]);
            },
            std::chrono::microseconds ((round % 40) * 50),
            "round " + std::to_string (round + 1) + " of destroying the last instance while making the next");
        if (next == nullptr)
            break;
        current = std::move (next);

        float reported = 0.0f;
        for (int waited = 0; waited < 2000; waited += 5)
        {
            std::vector<std::pair<std::string, float>> answers;
            current->beginMessages();
            current->get (uri, trim);
            current->run (answers);
            reported = answers.empty() ? 0.0f : answers.back().second;
            if (reported == trims[round % 2])
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (reported != trims[round % 2])
        {
            check (false, "round " + std::to_string (round + 1) + ": the new instance took its restore up (Output "
                              + std::to_string (reported) + " dB, restored " + std::to_string (trims[round % 2])
                              + " dB)");
            break;
        }
        ++completed;
    }
    if (current != nullptr)
        host.destroy (std::move (current));
    for (auto* state : states)
        host.freeState (state);
    quietPasses = false;
    check (completed == rounds, std::to_string (completed) + " of " + std::to_string (rounds)
                                    + " rounds: the last instance destroyed on one thread while the next is made "
                                      "and restored on another");
    return failures == 0 ? 0 : 1;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The calling thread's CPU time in milliseconds.
double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1.0e3 + (double) now.tv_nsec * 1.0e-6;
}

// What a host asks of an instance when it saves or reloads a session, timed on the
// host's thread: a state save through lilv after the host moved a value, again with
// nothing changed, and the first after a restore; and a restore. Medians of the time taken and of the
// thread's own CPU time (the rest is waiting).
int stateCost (const std::string& uri, int repetitions)
{
    Host host;
    if (! host.open (uri))
        return 1;
    auto probe = host.instantiate (true);
    if (probe == nullptr)
        return 1;
    const auto parameters = readParameters (host.world, host.plugin);
    std::vector<std::pair<std::string, float>> ignored;
    host.sendValues (*probe, { { "stage1_enabled", 1.0f }, { "stage2_enabled", 1.0f }, { "focusHz", 640.0f } });
    for (int b = 0; b < 4; ++b)
        probe->run (ignored);
    std::vector<double> saves, saveCpu, savesAgain, firstSaves, restores, restoreCpu;
    const auto timed = [] (std::vector<double>& wall, std::vector<double>* cpu, auto&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuMilliseconds();
        call();
        if (cpu != nullptr)
            cpu->push_back (threadCpuMilliseconds() - cpuStart);
        wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    };
    // Saves, each after the host moved one value, and again with nothing changed.
    std::mt19937 random (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int r = 0; r < repetitions; ++r)
    {
        const auto& p = parameters[(std::size_t) r % parameters.size()];
        if (p.uri != uri + ":pluginBypass")
        {
            probe->beginMessages();
            probe->set (p.uri, p.minimum + unit (random) * (p.maximum - p.minimum));
        }
        probe->run (ignored);
        LilvState* state = nullptr;
        LilvState* again = nullptr;
        timed (saves, &saveCpu, [&] { state = host.save (*probe); });
        timed (savesAgain, nullptr, [&] { again = host.save (*probe); });
        host.freeState (state);
        host.freeState (again);
    }
    // Restores, and the first save after each.
    for (int r = 0; r < repetitions; ++r)
    {
        auto* state = host.save (*probe);
        timed (restores, &restoreCpu, [&] { host.restore (*probe, state); });
        host.freeState (state);
        probe->run (ignored);
        // The plug-in's message thread takes each restore up between the host's calls.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        LilvState* after = nullptr;
        timed (firstSaves, nullptr, [&] { after = host.save (*probe); });
        host.freeState (after);
    }
    std::printf ("state save after a value moved %.3f ms (CPU %.3f), again with nothing changed %.3f ms, the first "
                 "after a restore %.3f ms; restore %.3f ms (CPU %.3f) (medians of %d)\n",
                 median (saves), median (saveCpu), median (savesAgain), median (firstSaves), median (restores),
                 median (restoreCpu), repetitions);
    host.destroy (std::move (probe));
    return 0;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Many instances in one process: each plays a few blocks, then audio stops and the
// process's CPU time is read over a while. With playSeconds > 0 the instances
// instead play in real time for that long (a display may come and go meanwhile).
int manyInstances (const std::string& uri, int count, double idleSeconds, double playSeconds)
{
    Host host;
    if (! host.open (uri))
        return 1;
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<std::pair<std::string, float>> ignored;
    for (int i = 0; i < count; ++i)
        if (auto probe = host.instantiate (true))
        {
            for (int b = 0; b < 4; ++b)
                probe->run (ignored);
            probes.push_back (std::move (probe));
        }
    quietPasses = false;
    check ((int) probes.size() == count, std::to_string (probes.size()) + " instances playing");

    const auto start = std::chrono::steady_clock::now();
    int nonFinite = 0;
    while (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() < playSeconds)
    {
        for (auto& probe : probes)
        {
            probe->run (ignored);
            for (int ch = 0; ch < 2; ++ch)
                for (auto x : probe->output[ch])
                    nonFinite += std::isfinite (x) ? 0 : 1;
        }
        std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * kBlock / kSampleRate)));
    }
    if (playSeconds > 0.0)
        check (nonFinite == 0, "played for " + std::to_string (playSeconds) + " s, every output sample finite");

    if (idleSeconds > 0.0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto before = processCpuSeconds();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (idleSeconds));
        const auto used = processCpuSeconds() - before;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
        std::printf ("idle: %d instances, audio stopped, %.3f %% of one core over %.1f s\n", count, 100.0 * used / wall,
                     wall);
    }
    for (auto& probe : probes)
        host.destroy (std::move (probe));
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 4 && std::strcmp (argv[1], "save-state") == 0)
        return saveState (argv[2], argv[3], argc - 4, argv + 4);
    quietPasses = argc >= 4 && std::strcmp (argv[1], "save-state") != 0;
    if (argc >= 4 && std::strcmp (argv[1], "reactivate") == 0)
        return reactivationChecks (argv[2], argv[3], argc > 4 ? std::atoi (argv[4]) : 0);
    if (argc >= 3 && std::strcmp (argv[1], "state-cost") == 0)
        return stateCost (argv[2], argc > 3 ? std::atoi (argv[3]) : 200);
    if (argc >= 3 && std::strcmp (argv[1], "release") == 0)
        return releaseLastInstance (argv[2]);
    if (argc >= 3 && std::strcmp (argv[1], "first-instances") == 0)
        return firstInstances (argv[2], argc > 3 ? std::atoi (argv[3]) : 4);
    if (argc >= 3 && std::strcmp (argv[1], "handover") == 0)
        return handover (argv[2], argc > 3 ? std::atoi (argv[3]) : 200);
    if (argc >= 4 && std::strcmp (argv[1], "lifecycle") == 0)
        return lifecycleChecks (argv[2], argv[3], argc > 4 ? std::atoi (argv[4]) : 100,
                                argc > 5 ? std::atoi (argv[5]) : 3);
    if (argc >= 4 && std::strcmp (argv[1], "instances") == 0)
        return manyInstances (argv[2], std::atoi (argv[3]), argc > 4 ? std::atof (argv[4]) : 0.0,
                              argc > 5 ? std::atof (argv[5]) : 0.0);
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvane_lv2_probe <plug-in URI>\n"
                              "       orvane_lv2_probe save-state <plug-in URI> <folder> [identifier=value ...]\n"
                              "       orvane_lv2_probe reactivate <plug-in URI> <preset folder> [random settings]\n"
                              "       orvane_lv2_probe lifecycle <plug-in URI> <preset folder> [cycles] [threads]\n"
                              "       orvane_lv2_probe release <plug-in URI>\n"
                              "       orvane_lv2_probe first-instances <plug-in URI> [threads]\n"
                              "       orvane_lv2_probe handover <plug-in URI> [rounds]\n"
                              "       orvane_lv2_probe state-cost <plug-in URI> [repetitions]\n"
                              "       orvane_lv2_probe instances <plug-in URI> <count> [idle seconds] [play seconds]\n"
                              "LV2_PATH names the folder holding the bundle.\n");
        return 2;
    }
    return runChecks (argv[1]);
}
