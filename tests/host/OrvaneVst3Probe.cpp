// Loads the VST3 bundle with nothing but the format's own interfaces, as a bare host
// does (no framework in the host: the only one in the process is the plug-in's), and
// drives it from host threads, none of them the plug-in's message thread:
//
//   orvane_vst3_probe release <bundle>
//   orvane_vst3_probe lifecycle <bundle> [cycles] [threads]
//   orvane_vst3_probe first-instances <bundle> [threads]
//   orvane_vst3_probe handover <bundle> [rounds]
//   orvane_vst3_probe reactivate <bundle> [settings]
//   orvane_vst3_probe state-cost <bundle> [repetitions]
//
// release: one instance plays, is restored and is released; the release of a process's
// last instance is timed (the plug-in's message thread ends with it). lifecycle: host
// threads create, restore, play, save and destroy instances, each destroyed right after
// a restore. first-instances: the process's first instances are created on several
// threads at once. handover: the last instance is released on one host thread while
// another creates the next, which must find a working message thread. reactivate: for
// random settings, an instance that played and was deactivated and activated renders
// bit-identically to a new instance restored to the state it saved. state-cost: prints
// what a state save, a restore and the latency queries cost the host's thread. Exit code
// 0 means every check passed.
#define INIT_CLASS_IID
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "HostThreadsMeeting.h"
#include "HostVerdicts.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using HostChecks::check;
using HostChecks::failures;
using HostChecks::quietPasses;

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

// Interfaces the probe implements live as long as the probe's objects that own them;
// the plug-in's references do not decide that.
#define ORVANE_PROBE_UNCOUNTED                                                                                         \
    uint32 PLUGIN_API addRef() override { return 1; }                                                                  \
    uint32 PLUGIN_API release() override { return 1; }

template <typename Interface>
tresult answer (Interface* self, const TUID asked, void** object)
{
    if (FUnknownPrivate::iidEqual (asked, Interface::iid) || FUnknownPrivate::iidEqual (asked, FUnknown::iid))
    {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

struct HostApplication : public Vst::IHostApplication
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "orvane_vst3_probe";
        for (std::size_t i = 0; i < sizeof (text); ++i)
            name[i] = (char16) text[i];
        return kResultOk;
    }
    // Messages between the plug-in's two halves are not offered: the halves are
    // connected directly, as the framework's own halves can be.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        return answer<Vst::IHostApplication> (this, asked, object);
    }
    ORVANE_PROBE_UNCOUNTED
};

HostApplication hostApplication;

struct Stream : public IBStream
{
    std::vector<char> bytes;
    int64 position = 0;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numRead) override
    {
        const auto available = std::max<int64> (0, (int64) bytes.size() - position);
        const auto count = (int32) std::min<int64> (numBytes, available);
        std::memcpy (buffer, bytes.data() + position, (std::size_t) count);
        position += count;
        if (numRead != nullptr)
            *numRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numWritten) override
    {
        if ((int64) bytes.size() < position + numBytes)
            bytes.resize ((std::size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (std::size_t) numBytes);
        position += numBytes;
        if (numWritten != nullptr)
            *numWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        position = std::clamp<int64> (base + pos, 0, (int64) bytes.size());
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        return answer<IBStream> (this, asked, object);
    }
    ORVANE_PROBE_UNCOUNTED

    Stream& rewound()
    {
        position = 0;
        return *this;
    }
};

struct ParameterQueue : public Vst::IParamValueQueue
{
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        pointValue = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        return answer<Vst::IParamValueQueue> (this, asked, object);
    }
    ORVANE_PROBE_UNCOUNTED
};

// One value per parameter at the block's start, as a host's automation sends it.
struct ParameterChanges : public Vst::IParameterChanges
{
    std::vector<ParameterQueue> queues;

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(std::size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        return answer<Vst::IParameterChanges> (this, asked, object);
    }
    ORVANE_PROBE_UNCOUNTED
};

// The bundle's library, opened once per process as hosts do.
struct Module
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass {};

    bool open (const std::filesystem::path& bundle)
    {
        const auto library = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
        handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        check (handle != nullptr, "the bundle's library opens: " + library.string());
        if (handle == nullptr)
            return false;
        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry (handle) || (factory = getFactory()) == nullptr)
        {
            check (false, "the module's entry and factory");
            return false;
        }
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentClass, info.cid, sizeof (TUID));
                return true;
            }
        }
        check (false, "an audio effect class in the factory");
        return false;
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }
};

template <typename Interface>
Interface* ask (FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

// One plug-in instance: its processing half and its controller, connected to each
// other, with the stereo main bus and the stereo sidechain active.
struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    struct Parameter
    {
        Vst::ParamID id;
        int32 steps;
    };
    std::vector<Parameter> parameters; // every one a preset may set: not Bypass, not read-only
    std::vector<float> in[4], out[2];
    uint32_t noise = 12345u;
    bool active = false;

    bool create (Module& module)
    {
        if (module.factory->createInstance (module.componentClass, Vst::IComponent::iid, (void**) &component)
                != kResultOk
            || component == nullptr || component->initialize (&hostApplication) != kResultOk)
            return false;
        processor = ask<Vst::IAudioProcessor> (component);
        TUID controllerClass {};
        if (processor == nullptr || component->getControllerClassId (controllerClass) != kResultOk
            || module.factory->createInstance (controllerClass, Vst::IEditController::iid, (void**) &controller)
                   != kResultOk
            || controller == nullptr || controller->initialize (&hostApplication) != kResultOk)
            return false;
        componentPoint = ask<Vst::IConnectionPoint> (component);
        controllerPoint = ask<Vst::IConnectionPoint> (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk
                && (info.flags
                    & (Vst::ParameterInfo::kIsBypass | Vst::ParameterInfo::kIsReadOnly
                       | Vst::ParameterInfo::kIsProgramChange))
                       == 0)
                parameters.push_back ({ info.id, info.stepCount });
        }

        Vst::SpeakerArrangement inputs[] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement outputs[] = { Vst::SpeakerArr::kStereo };
        processor->setBusArrangements (inputs, 2, outputs, 1);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kInput, 1, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, kSampleRate };
        processor->setupProcessing (setup);
        for (auto& channel : in)
            channel.assign (kBlock, 0.0f);
        for (auto& channel : out)
            channel.assign (kBlock, 0.0f);
        return true;
    }

    void activate (bool on)
    {
        if (on == active)
            return;
        if (on)
        {
            component->setActive (true);
            processor->setProcessing (true);
        }
        else
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        active = on;
    }

    // One block of fresh noise on every input channel, with the changes given.
    void process (Vst::IParameterChanges* changes = nullptr)
    {
        for (auto& channel : in)
            for (auto& x : channel)
                x = (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / (float) (1u << 24) - 0.5f;
        float* inputPointers[] = { in[0].data(), in[1].data(), in[2].data(), in[3].data() };
        float* outputPointers[] = { out[0].data(), out[1].data() };
        Vst::AudioBusBuffers inputs[2], outputs[1];
        inputs[0].numChannels = inputs[1].numChannels = outputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = inputPointers;
        inputs[1].channelBuffers32 = inputPointers + 2;
        outputs[0].channelBuffers32 = outputPointers;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = kBlock;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = changes;
        processor->process (data);
    }

    // Blocks of the noise that seed starts; returns the output.
    std::vector<float> play (uint32_t seed, int numBlocks)
    {
        noise = seed;
        std::vector<float> rendered;
        for (int b = 0; b < numBlocks; ++b)
        {
            process();
            for (int i = 0; i < kBlock; ++i)
                for (const auto& channel : out)
                    rendered.push_back (channel[(std::size_t) i]);
        }
        return rendered;
    }

    // A random value for every parameter a preset may set (whole steps for stepped ones).
    ParameterChanges randomSetting (std::mt19937& random) const
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        ParameterChanges changes;
        for (const auto& parameter : parameters)
        {
            auto value = unit (random);
            if (parameter.steps > 0)
                value = std::round (value * parameter.steps) / parameter.steps;
            changes.queues.push_back ({});
            changes.queues.back().id = parameter.id;
            changes.queues.back().value = value;
        }
        return changes;
    }

    Stream save()
    {
        Stream state;
        component->getState (&state);
        return state;
    }

    // A host's restore: the processing half first, then the controller with the same block.
    void restore (Stream& state)
    {
        component->setState (&state.rewound());
        controller->setComponentState (&state.rewound());
    }

    void destroy()
    {
        activate (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* held : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint, (FUnknown*) processor })
            if (held != nullptr)
                held->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        component = nullptr;
        controller = nullptr;
    }
};

std::unique_ptr<Instance> makeInstance (Module& module)
{
    auto instance = std::make_unique<Instance>();
    if (! instance->create (module))
    {
        check (false, "instance created and connected");
        instance->destroy();
        return nullptr;
    }
    return instance;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// The process's only instance plays, takes a restore (which the plug-in's message thread
// takes up) and is released; the release ends the plug-in's message thread.
int releaseLastInstance (Module& module)
{
    auto instance = makeInstance (module);
    if (instance == nullptr)
        return 1;
    std::mt19937 random (7);
    auto setting = instance->randomSetting (random);
    instance->activate (true);
    instance->process (&setting);
    for (int b = 0; b < 8; ++b)
        instance->process();
    auto state = instance->save();
    instance->restore (state);
    instance->process();
    // The message thread has gone back to sleep by the time a host removes a plug-in.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto start = std::chrono::steady_clock::now();
    instance->destroy();
    const auto took = millisecondsSince (start);
    std::printf ("last instance released in %.2f ms\n", took);
    // A release that waits for a sleeping loop's timeout takes a second or more.
    check (took < 250.0, "the last instance's release does not wait for a timeout");
    return failures == 0 ? 0 : 1;
}

// Host threads create instances, restore a state into them, play them with another
// setting, save them, and destroy some right after a further restore, while the plug-in's
// message thread takes the restores up.
int lifecycle (Module& module, int cycles, int numThreads)
{
    std::vector<Stream> states;
    {
        auto source = makeInstance (module);
        if (source == nullptr)
            return 1;
        std::mt19937 random (99);
        source->activate (true);
        for (int k = 0; k < 4; ++k)
        {
            auto setting = source->randomSetting (random);
            source->process (&setting);
            states.push_back (source->save());
        }
        source->destroy();
    }

    std::atomic<int> done { 0 }, saved { 0 }, nonFinite { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                std::mt19937 random ((unsigned) t + 1u);
                std::vector<std::unique_ptr<Instance>> alive;
                for (int c = 0; c < cycles; ++c)
                {
                    auto instance = makeInstance (module);
                    if (instance == nullptr)
                        continue;
                    auto state = states[(std::size_t) (t + c) % states.size()];
                    instance->restore (state);
                    instance->activate (true);
                    auto setting = instance->randomSetting (random);
                    instance->process (&setting);
                    for (int b = 0; b < 2; ++b)
                    {
                        instance->process();
                        for (const auto& channel : instance->out)
                            for (auto x : channel)
                                nonFinite += std::isfinite (x) ? 0 : 1;
                    }
                    if (! instance->save().bytes.empty())
                        ++saved;
                    if (c % 2 == 0)
                    {
                        // Restored and destroyed at once: the take-up the restore asked
                        // for meets the teardown.
                        auto next = states[(std::size_t) (t + c + 1) % states.size()];
                        instance->restore (next);
                        instance->destroy();
                    }
                    else
                    {
                        alive.push_back (std::move (instance));
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds ((t * 13 + c * 7) % 20));
                    if (alive.size() > 2)
                    {
                        auto next = states[(std::size_t) c % states.size()];
                        alive.front()->restore (next);
                        alive.front()->destroy();
                        alive.erase (alive.begin());
                    }
                    ++done;
                }
                for (auto& instance : alive)
                    instance->destroy();
            });
    for (auto& thread : threads)
        thread.join();

    const auto total = cycles * numThreads;
    quietPasses = false;
    check (done == total && saved == total,
           std::to_string (done.load()) + " of " + std::to_string (total)
               + " cycles of create, restore, play, save and destroy (right after a restore) on "
               + std::to_string (numThreads) + " host threads");
    check (nonFinite == 0, "every output sample finite");
    return failures == 0 ? 0 : 1;
}

// The process's first instances, created, played and destroyed on several threads at once.
int firstInstances (Module& module, int numThreads)
{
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
                auto instance = makeInstance (module);
                if (instance == nullptr)
                    return;
                instance->activate (true);
                instance->process();
                instance->destroy();
                ++made;
            });
    for (auto& thread : threads)
        thread.join();
    check (made == numThreads, std::to_string (made.load()) + " of " + std::to_string (numThreads)
                                   + " first instances created, played and destroyed on as many threads at once");
    return failures == 0 ? 0 : 1;
}

// Round after round, the process's only instance is released on one host thread while
// another creates the next, the creation started a little later each round so that it
// lands at every point of the release. The new instance must find a message thread
// that serves it: making one waits for that thread to take the message manager's lock.
// A round that has not ended within ten seconds is a hang, reported before exiting
// (its threads cannot be joined).
int handover (Module& module, int rounds)
{
    std::unique_ptr<Instance> current = makeInstance (module);
    if (current == nullptr)
        return 1;
    auto state = current->save();
    int completed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<Instance> next;
        HostChecks::runMeetingOrExitOnHang ([old = std::move (current)] { old->destroy(); },
                                            [&]
                                            {
                                                next = makeInstance (module);
                                                if (next != nullptr)
                                                {
                                                    next->restore (state);
                                                    next->activate (true);
                                                    next->process();
                                                }
                                            },
                                            std::chrono::microseconds ((round % 40) * 50),
                                            "round " + std::to_string (round + 1)
                                                + " of releasing the last instance while creating the next");
        if (next == nullptr)
            break;
        current = std::move (next);
        ++completed;
    }
    if (current != nullptr)
        current->destroy();
    quietPasses = false;
    check (completed == rounds, std::to_string (completed) + " of " + std::to_string (rounds)
                                    + " rounds: the last instance released on one thread while the next is created "
                                      "on another");
    return failures == 0 ? 0 : 1;
}

// For random settings: a state is saved from an instance given the setting by
// automation. Another instance is given two other settings in turn by automation and
// plays a quarter of a second of the first and two blocks of the second (its glides and
// fades still running); it is deactivated, restored to the state (as a host reloading a
// session does between deactivating and activating) and activated, and plays a second
// of noise. A new instance restored to the state and activated plays the same second.
// The two renders are the same bits: nothing the first instance played carries over.
int reactivation (Module& module, int settings)
{
    constexpr int blocks = 94;
    std::mt19937 random (20261218);
    int matching = 0;
    for (int s = 0; s < settings; ++s)
    {
        auto source = makeInstance (module);
        auto used = makeInstance (module);
        auto fresh = makeInstance (module);
        if (source == nullptr || used == nullptr || fresh == nullptr)
            return 1;
        auto setting = source->randomSetting (random);
        source->activate (true);
        source->process (&setting);
        auto state = source->save();
        source->destroy();

        auto first = used->randomSetting (random);
        auto second = used->randomSetting (random);
        used->activate (true);
        used->process (&first);
        used->play (4242u + (uint32_t) s, blocks / 4);
        used->process (&second);
        used->play (99u + (uint32_t) s, 2);
        used->activate (false);
        used->restore (state);
        used->activate (true);
        const auto again = used->play (777u, blocks);

        fresh->restore (state);
        fresh->activate (true);
        const auto expected = fresh->play (777u, blocks);

        long firstDifference = -1;
        float largest = 0.0f;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i] != again[i])
            {
                if (firstDifference < 0)
                    firstDifference = (long) i / 2;
                largest = std::max (largest, std::abs (expected[i] - again[i]));
            }
        if (firstDifference >= 0)
            std::printf ("setting %d: first differs at frame %ld, largest difference %g\n", s, firstDifference,
                         (double) largest);
        else
            ++matching;
        used->destroy();
        fresh->destroy();
    }
    check (matching == settings, std::to_string (matching) + " of " + std::to_string (settings)
                                     + " random settings: the reactivated instance renders bit-identically");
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

// Times calls on the calling thread: how long each took, and the thread's own CPU time.
struct Timed
{
    std::vector<double> wall, cpu;

    template <typename Call>
    void operator() (Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuMilliseconds();
        call();
        cpu.push_back (threadCpuMilliseconds() - cpuStart);
        wall.push_back (millisecondsSince (start));
    }
};

// What a host asks of an instance when it saves or reloads a session, timed on the
// host's thread: a state save after automation moved a value, again with nothing
// changed, and the first after a restore; a restore into the component and then the
// controller; and the latency and tail queries. Medians of the repetitions, of the
// time taken and of the thread's own CPU time (the rest is waiting).
int stateCost (Module& module, int repetitions)
{
    auto instance = makeInstance (module);
    if (instance == nullptr)
        return 1;
    std::mt19937 random (5);
    auto setting = instance->randomSetting (random);
    instance->activate (true);
    instance->process (&setting);
    for (int b = 0; b < 4; ++b)
        instance->process();

    // Saves, each after automation moved one value, and again with nothing changed.
    Timed saves, savesAgain, firstSaves, restores, controllerRestores, queries;
    std::uniform_int_distribution<std::size_t> pick (0, instance->parameters.size() - 1);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::size_t bytes = 0;
    for (int r = 0; r < repetitions; ++r)
    {
        ParameterChanges moved;
        moved.queues.push_back ({});
        moved.queues.back().id = instance->parameters[pick (random)].id;
        moved.queues.back().value = unit (random);
        instance->process (&moved);
        Stream state, again;
        saves ([&] { instance->component->getState (&state); });
        savesAgain ([&] { instance->component->getState (&again); });
        bytes = state.bytes.size();
    }
    // Restores, and the first save after each.
    for (int r = 0; r < repetitions; ++r)
    {
        Stream state, after;
        instance->component->getState (&state);
        restores ([&] { instance->component->setState (&state.rewound()); });
        controllerRestores ([&] { instance->controller->setComponentState (&state.rewound()); });
        queries (
            [&]
            {
                [[maybe_unused]] volatile auto latency = instance->processor->getLatencySamples();
                [[maybe_unused]] volatile auto tail = instance->processor->getTailSamples();
            });
        instance->process();
        // The plug-in's message thread takes each restore up between the host's calls.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        firstSaves ([&] { instance->component->getState (&after); });
    }
    std::printf ("state save after a value moved %.3f ms (CPU %.3f), again with nothing changed %.3f ms, the first "
                 "after a restore %.3f ms; restore %.3f ms (CPU %.3f) and the controller's %.3f ms; latency and tail "
                 "queries %.4f ms (medians of %d; %zu bytes)\n",
                 median (saves.wall), median (saves.cpu), median (savesAgain.wall), median (firstSaves.wall),
                 median (restores.wall), median (restores.cpu), median (controllerRestores.wall), median (queries.wall),
                 repetitions, bytes);
    instance->destroy();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (
            stderr,
            "usage: orvane_vst3_probe release|lifecycle|first-instances|handover|reactivate|state-cost <bundle> "
            "[...]\n");
        return 2;
    }
    const std::string mode (argv[1]);
    Module module;
    if (! module.open (argv[2]))
        return 1;
    const auto number = [&] (int index, int fallback) { return argc > index ? std::atoi (argv[index]) : fallback; };
    if (mode == "release")
        return releaseLastInstance (module);
    if (mode == "lifecycle")
        return lifecycle (module, number (3, 40), number (4, 4));
    if (mode == "first-instances")
        return firstInstances (module, number (3, 4));
    if (mode == "handover")
        return handover (module, number (3, 200));
    if (mode == "reactivate")
        return reactivation (module, number (3, 40));
    if (mode == "state-cost")
        return stateCost (module, number (3, 200));
    std::fprintf (stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
