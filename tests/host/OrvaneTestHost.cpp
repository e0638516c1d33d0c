// Loads the built plug-in bundle through the framework's own VST3 or LV2 hosting
// and checks what a host sees: the parameter set and an untouched signal path
// in the default state. Exit code 0 means every check passed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include "HostChecks.h"
#include "WindowPixels.h"
#include "WindowPointer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <tuple>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <functional>
#include <map>

namespace
{
using HostChecks::check;
using HostChecks::failures;

// The plug-in's own state block as the host holds it: the VST3 host wraps the
// component state (base64) in an XML block of its own, LV2 keeps it base64-encoded
// inside its saved state description.
std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState)
{
    juce::String encoded;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
            encoded = component->getAllSubText().trim();
        else
            return xml;
    }
    else
    {
        encoded = hostState.toString()
                      .fromFirstOccurrenceOf ("StateString> \"", false, false)
                      .upToFirstOccurrenceOf ("\"", false, false);
    }

    juce::MemoryBlock decoded;
    if (encoded.isNotEmpty() && decoded.fromBase64Encoding (encoded))
        return juce::AudioProcessor::getXmlFromBinary (decoded.getData(), (int) decoded.getSize());
    return nullptr;
}

const juce::String lv2Uri ("https://kavrin.audio/plugins/the-orvane");

// Turns the optional sidechain input bus on or off. With it off the framework's LV2
// hosting leaves the sidechain ports unconnected, as any host may.
bool setSidechainBus (juce::AudioPluginInstance& instance, bool on)
{
    auto layout = instance.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.inputBuses.getReference (1) = on ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    return instance.setBusesLayout (layout) && instance.getChannelCountOfBus (true, 1) == (on ? 2 : 0);
}
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// Finds the bundle's one plug-in type and instantiates it the way a host does.
std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::AudioPluginFormatManager& formats,
                                                         const juce::String& formatName, const juce::File& bundle)
{
    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName().equalsIgnoreCase (formatName))
            format = formats.getFormat (i);

    check (format != nullptr, "host supports " + formatName);
    if (format == nullptr)
        return nullptr;

    juce::OwnedArray<juce::PluginDescription> found;
    const auto identifier = formatName == "LV2" ? lv2Uri : bundle.getFullPathName();
    if (formatName == "LV2")
    {
        // The LV2 world discovers bundles through LV2_PATH.
        for (auto& id : format->searchPathsForPlugins (
                 juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
            if (id == identifier)
                format->findAllTypesForFile (found, id);
    }
    else
    {
        format->findAllTypesForFile (found, identifier);
    }

    check (found.size() == 1, "one plug-in type found in " + bundle.getFullPathName());
    if (found.isEmpty())
        return nullptr;

    check (found[0]->name == "The Orvane", "plug-in name is The Orvane (got " + found[0]->name + ")");

    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], kSampleRate, kBlockSize, error);
    check (instance != nullptr, "instance created " + error);
    return instance;
}

int run (const juce::String& formatName, const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    const double sampleRate = kSampleRate;
    const int blockSize = kBlockSize;

    // The LV2 wrapper maps the host's "enabled" port onto our bypass parameter and
    // also lists the port itself; it is not one of ours, so it is set aside.
    juce::Array<juce::HostedAudioProcessorParameter*> parameters;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() != "sym:enabled")
                parameters.add (hosted);
    check (parameters.size() == 292, "292 parameters (got " + juce::String (parameters.size()) + ")");

    // What the host stores automation under: VST3 numbers each parameter by its
    // identifier's hash with the top bit clear; LV2 names it by URI and identifier.
    auto hostIdFor = [&formatName] (const juce::String& identifier)
    {
        if (formatName == "LV2")
            return "des:" + lv2Uri + ":" + identifier;
        return juce::String ((int) (identifier.hashCode() & 0x7fffffff));
    };

    juce::StringArray hostIds, names;
    for (auto* p : parameters)
    {
        hostIds.add (p->getParameterID());
        names.add (p->getName (128));
    }
    juce::StringArray distinct (hostIds);
    distinct.removeDuplicates (false);
    check (distinct.size() == hostIds.size(), "host parameter ids are distinct");

    struct Expected
    {
        const char* identifier;
        const char* name;
    };
    for (auto e : { Expected { "focusHz", "Focus" }, Expected { "pluginBypass", "Bypass" },
                    Expected { "stage1_enabled", "Stage 1 Enabled" },
                    Expected { "stageM2PhaseOffsetDegrees8", "Stage 8 M2 Phase Offset" },
                    Expected { "globalMotionIntensityPercent", "Motion Intensity" } })
    {
        const auto index = hostIds.indexOf (hostIdFor (e.identifier));
        check (index >= 0 && names[index] == e.name,
               juce::String (e.identifier) + " is exposed as \"" + e.name + "\" (got \"" + names[index] + "\")");
    }

    // A new instance starts on the factory "Init" preset: its stored state names it.
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto stateXml = pluginStateFromHostState (state);
    check (stateXml != nullptr && stateXml->getStringAttribute ("currentPresetKey") == "Init"
               && stateXml->getStringAttribute ("currentPresetOrigin") == "factory",
           "a new instance starts on the factory preset Init");

    for (const bool sidechainOn : { true, false })
    {
        const auto layoutName = juce::String (sidechainOn ? "with the sidechain bus on" : "with the sidechain bus off");
        check (setSidechainBus (*instance, sidechainOn), "host accepts the layout " + layoutName);
        instance->prepareToPlay (sampleRate, blockSize);

        const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1234);
        bool identical = true;
        for (int block = 0; block < 20; ++block)
        {
            juce::AudioBuffer<float> input (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (ch, i, random.nextFloat() - 0.5f);

            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, 0, blockSize);

            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (buffer.getSample (ch, i) != input.getSample (ch, i))
                        identical = false;
        }
        check (identical, "audio passes bit-identical in the default state " + layoutName);
        instance->releaseResources();
    }

    instance.reset();
    return failures == 0 ? 0 : 1;
}

// A state that sounds every filter type, the stage and global motion layers, the
// external sidechain and Drift.
// Values are given as text in the parameters' own units: a normalised value means
// different things to the two formats' hosting (LV2's is linear over the range), the
// text does not.
void applyBusyState (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, juce::String> targets;
    const char* filterTypes[] = {
        "0", "1", "2", "3", "4", "5", "8", "9"
    }; // LP BP HP Notch LShelf HShelf Formant AllPass
    for (int n = 1; n <= 8; ++n)
    {
        const auto stage = "Stage " + juce::String (n);
        targets[stage + " Enabled"] = "#1";
        targets[stage + " Filter Mode"] = "#"
                                          + juce::String (juce::String (filterTypes[n - 1]).getIntValue() / 9.0f, 9);
        targets[stage + " Offset (oct)"] = juce::String (n - 4);
        targets[stage + " Resonance"] = "4";
        targets[stage + " Gain"] = "6";
        targets[stage + " Mod Depth"] = "400";
        targets[stage + " M2 Enabled"] = "#1";
        targets[stage + " M2 Frequency Depth"] = "200";
        targets[stage + " Motion Source"] = "#" + juce::String ((n % 7) / 6.0f, 9);
        targets[stage + " Sidechain Enable"] = "#1";
        // Motion 1 drives each of its five targets somewhere, at full positive or negative amount.
        targets[stage + " Motion Target"] = "#" + juce::String ((n % 5) / 4.0f, 9);
        targets[stage + " Motion Amount"] = n % 2 == 0 ? "#0" : "#1";
    }
    // Peak and Comb replace two of the shelves' neighbours so all ten types sound.
    targets["Stage 2 Filter Mode"] = "#" + juce::String (6 / 9.0f, 9);
    targets["Stage 3 Filter Mode"] = "#" + juce::String (7 / 9.0f, 9);
    targets["Sidechain Enable"] = "#1";
    targets["Sidechain Input"] = "#1"; // External
    targets["Drift"] = "#1";
    targets["Drift Amount"] = "60";
    targets["Global Mod Depth"] = "1000";
    targets["Global Motion Amount"] = "#1";
    targets["Global M2 Enabled"] = "#1";
    targets["Global M2 Frequency Depth"] = "500";
    targets["Global M2 Motion Amount"] = "#0";

    HostChecks::applyTargets (instance, targets, "busy state");
}

// What the host does with the sidechain bus while rendering.
enum class Sidechain
{
    off,
    silent,
    bursts
};

// Renders two seconds of fixed noise through a freshly loaded instance switched into
// the busy state as it starts playing.
juce::AudioBuffer<float> renderBusy (juce::AudioPluginFormatManager& formats, const juce::String& formatName,
                                     const juce::File& bundle, Sidechain sidechain)
{
    const bool sidechainOn = sidechain != Sidechain::off;
    constexpr int numBlocks = 188;
    juce::AudioBuffer<float> rendered (2, numBlocks * kBlockSize);
    rendered.clear();

    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return rendered;

    check (setSidechainBus (*instance, sidechainOn),
           "host accepts the sidechain bus " + juce::String (sidechainOn ? "on" : "off"));
    instance->prepareToPlay (kSampleRate, kBlockSize);

    // Set after prepare, both formats hand the changes to the plug-in at the start of
    // the first block. Set before, they differ: the framework's LV2 hosting builds a
    // new plug-in instance at every prepare and restores the old one's state, while
    // VST3 keeps its instance and queues the changes.
    applyBusyState (*instance);

    const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (4321);
    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);
        // Sidechain bursts, four blocks on and four off, for its envelope to follow.
        for (int ch = 2; ch < channels && sidechain == Sidechain::bursts && block % 8 < 4; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, block * kBlockSize, buffer, ch, 0, kBlockSize);
    }
    instance->releaseResources();
    return rendered;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return -1;
}

void checkFiniteBoundedMoving (const juce::AudioBuffer<float>& rendered, const juce::String& what)
{
    const float ceiling = 0.94406086f;
    bool finiteAndBounded = true, moving = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
        {
            const auto v = rendered.getSample (ch, i);
            finiteAndBounded = finiteAndBounded && std::isfinite (v) && std::abs (v) <= ceiling;
            moving = moving || v != 0.0f;
        }

    check (moving, what + ": the busy state makes sound");
    check (finiteAndBounded, what + ": output is finite and within the safety ceiling");
}

// Renders the busy state through one format: finite, within the ceiling and
// bit-identical from one load to the next. The sidechain input is silent, so with
// the sidechain bus off (its LV2 ports unconnected) the main bus renders the same.
int renderChecks (const juce::String& formatName, const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const auto first = renderBusy (formats, formatName, bundle, Sidechain::silent);
    const auto second = renderBusy (formats, formatName, bundle, Sidechain::silent);
    const auto withoutSidechain = renderBusy (formats, formatName, bundle, Sidechain::off);

    checkFiniteBoundedMoving (first, formatName);
    checkFiniteBoundedMoving (withoutSidechain, formatName + " with the sidechain bus off");
    const auto loads = firstDifference (first, second);
    check (loads < 0,
           formatName + ": two loads render bit-identically (first difference at " + juce::String (loads) + ")");
    const auto layouts = firstDifference (first, withoutSidechain);
    check (layouts < 0, formatName + ": the sidechain bus off renders as a silent sidechain (first difference at "
                            + juce::String (layouts) + ")");
    return failures == 0 ? 0 : 1;
}

// Renders the busy state, sidechain bursts included, through both formats: the same
// plug-in must sound the same whichever way a host loads it.
int compareFormats (const juce::File& vst3Bundle, const juce::File& lv2Bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const auto vst3 = renderBusy (formats, "VST3", vst3Bundle, Sidechain::bursts);
    const auto lv2 = renderBusy (formats, "LV2", lv2Bundle, Sidechain::bursts);

    checkFiniteBoundedMoving (vst3, "VST3 with sidechain bursts");
    const auto formatsDiffer = firstDifference (vst3, lv2);
    check (formatsDiffer < 0,
           "VST3 and LV2 render bit-identically (first difference at " + juce::String (formatsDiffer) + ")");
    return failures == 0 ? 0 : 1;
}

// Sessions saved before a change must come back the same. A fixture holds what a
// host saved (its own state blob) together with the value the host showed for each
// parameter at that moment; "save-state" writes one, "old-state" restores it into
// a fresh instance of today's bundle.
juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() != "sym:enabled" && hosted->getParameterID() != "sym:freeWheeling")
                result.add (p);
    return result;
}

juce::String hostParameterId (juce::AudioProcessorParameter& p)
{
    return dynamic_cast<juce::HostedAudioProcessorParameter&> (p).getParameterID();
}

void processSilentBlocks (juce::AudioPluginInstance& instance, int numBlocks)
{
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

int saveState (const juce::String& formatName, const juce::File& bundle, const juce::File& fixture)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (kSampleRate, kBlockSize);
    applyBusyState (*instance);
    processSilentBlocks (*instance, 4);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    juce::XmlElement xml ("OrvaneHostState");
    xml.setAttribute ("format", formatName);
    xml.createNewChildElement ("HostState")->addTextElement (juce::Base64::toBase64 (state.getData(), state.getSize()));
    for (auto* p : pluginParameters (*instance))
    {
        auto* param = xml.createNewChildElement ("Param");
        param->setAttribute ("id", hostParameterId (*p));
        param->setAttribute ("value", (double) p->getValue());
    }
    instance->releaseResources();
    check (xml.writeTo (fixture), "fixture written to " + fixture.getFullPathName());
    return failures == 0 ? 0 : 1;
}

// The plug-in's own parameter values inside a host's state blob.
std::map<juce::String, double> pluginStateValues (const juce::MemoryBlock& hostState)
{
    std::map<juce::String, double> values;
    if (const auto xml = pluginStateFromHostState (hostState))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

int restoreOldState (const juce::String& formatName, const juce::File& bundle, const juce::File& fixture)
{
    const auto xml = juce::parseXML (fixture);
    check (xml != nullptr && xml->getStringAttribute ("format") == formatName,
           "fixture " + fixture.getFileName() + " holds a " + formatName + " state");
    juce::MemoryOutputStream saved;
    if (xml == nullptr
        || ! juce::Base64::convertFromBase64 (saved, xml->getChildElementAllSubText ("HostState", {}).trim()))
        return 1;

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (kSampleRate, kBlockSize);
    instance->setStateInformation (saved.getData(), (int) saved.getDataSize());
    processSilentBlocks (*instance, 4);

    // The plug-in holds every value the old session held ...
    juce::MemoryBlock restored;
    instance->getStateInformation (restored);
    const auto before = pluginStateValues (saved.getMemoryBlock()), after = pluginStateValues (restored);
    int differing = 0;
    juce::String firstDifference;
    for (const auto& [id, value] : before)
    {
        const auto it = after.find (id);
        if (it == after.end() || std::abs (it->second - value) > 1.0e-6 * juce::jmax (1.0, std::abs (value)))
            if (differing++ == 0)
                firstDifference = id;
    }
    check (before.size() == 292 && after.size() == before.size() && differing == 0,
           formatName + ": the old state restores all " + juce::String ((int) before.size())
               + " parameters in the plug-in (" + juce::String (differing) + " differ, first " + firstDifference + ")");

    // ... and the host shows the values it showed when it saved the session.
    std::map<juce::String, double> shown;
    for (auto* param : xml->getChildWithTagNameIterator ("Param"))
        shown[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    differing = 0;
    int matched = 0;
    for (auto* p : pluginParameters (*instance))
    {
        const auto it = shown.find (hostParameterId (*p));
        if (it == shown.end())
            continue;
        ++matched;
        if (std::abs (p->getValue() - it->second) > 1.0e-4 && differing++ == 0)
            firstDifference = p->getName (128) + " shows " + juce::String (p->getValue()) + " instead of "
                              + juce::String (it->second);
    }
    check (matched == 292 && differing == 0, formatName + ": the host shows the saved value of all "
                                                 + juce::String (matched) + " parameters (" + juce::String (differing)
                                                 + " differ: " + firstDifference + ")");
    instance->releaseResources();
    return failures == 0 ? 0 : 1;
}

// Counts, over numBlocks blocks of fresh noise, the blocks that come back equal to
// what went in, sample for sample.
int blocksPassedUnchanged (juce::AudioPluginInstance& instance, juce::Random& random, int numBlocks)
{
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize), input (2, kBlockSize);
    juce::MidiBuffer midi;
    int unchanged = 0;
    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                input.setSample (ch, i, random.nextFloat() - 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, kBlockSize);
        instance.processBlock (buffer, midi);
        bool same = true;
        for (int ch = 0; ch < 2; ++ch)
            same = same
                   && std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * kBlockSize)
                          == 0;
        unchanged += same ? 1 : 0;
    }
    return unchanged;
}

// What a host built on lilv sees of the LV2 parameters: the choices' names where the
// scale points put them, and the plug-in's Bypass parameter working beside the host's
// "enabled" port (which this host connects, and leaves enabled until it bypasses).
int lv2HostView (const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, "LV2", bundle);
    if (instance == nullptr)
        return 1;

    // Each step of every choice has a name of its own that maps back onto that step.
    int choices = 0, misplaced = 0;
    juce::String firstMisplaced;
    for (auto* p : pluginParameters (*instance))
    {
        if (! p->isDiscrete() || p->isBoolean() || p->getAllValueStrings().isEmpty())
            continue;
        ++choices;
        const auto steps = p->getNumSteps();
        juce::StringArray names;
        for (int k = 0; k < steps; ++k)
        {
            const auto value = (float) k / (float) (steps - 1);
            names.add (p->getText (value, 128));
            if (std::abs (p->getValueForText (names[k]) - value) > 1.0e-6f && misplaced++ == 0)
                firstMisplaced = p->getName (128) + " step " + juce::String (k) + " \"" + names[k] + "\"";
        }
        names.removeDuplicates (false);
        if (names.size() != steps && misplaced++ == 0)
            firstMisplaced = p->getName (128) + " repeats a name";
    }
    check (choices == 70 && misplaced == 0, "the host names every step of all " + juce::String (choices)
                                                + " choices in its place (" + juce::String (misplaced)
                                                + " misplaced, first " + firstMisplaced + ")");

    check (setSidechainBus (*instance, false), "host accepts the main bus alone");
    instance->prepareToPlay (kSampleRate, kBlockSize);
    juce::AudioProcessorParameter *bypass = nullptr, *enabledPort = nullptr, *output = nullptr;
    for (auto* p : instance->getParameters())
    {
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter&> (*p).getParameterID();
        bypass = id.endsWith (":pluginBypass") ? p : bypass;
        output = id.endsWith (":outputTrimDb") ? p : output;
        enabledPort = id == "sym:enabled" ? p : enabledPort;
    }
    check (bypass != nullptr && enabledPort != nullptr && output != nullptr,
           "the Bypass and Output parameters and the host's enabled port are there");
    if (bypass == nullptr || enabledPort == nullptr || output == nullptr)
        return 1;

    // A switch takes effect within a block and its 10 ms ramp within the next; four
    // blocks after those tell.
    juce::Random random (99);
    const auto afterSwitch = [&]
    {
        blocksPassedUnchanged (*instance, random, 2);
        return blocksPassedUnchanged (*instance, random, 4);
    };

    output->setValue (output->getValueForText ("-12"));
    check (afterSwitch() == 0, "at -12 dB output every block is processed");

    bypass->setValue (1.0f);
    check (afterSwitch() == 4, "Bypass set through its LV2 parameter passes every block through unchanged");
    check (bypass->getValue() == 1.0f, "the plug-in's Bypass stays on while the host's enabled port stays enabled");
    bypass->setValue (0.0f);
    check (afterSwitch() == 0, "Bypass off processes again");

    // The host's own bypass moves the port: the plug-in follows and reports its Bypass.
    enabledPort->setValue (1.0f);
    check (afterSwitch() == 4, "the host's enabled port at 0 passes every block through unchanged");
    check (bypass->getValue() == 1.0f, "the plug-in reports its Bypass on to the host");
    enabledPort->setValue (0.0f);
    check (afterSwitch() == 0, "the host's enabled port back at 1 processes again");
    check (bypass->getValue() == 0.0f, "the plug-in reports its Bypass off to the host");

    instance->releaseResources();
    return failures == 0 ? 0 : 1;
}

// The VST3 parameter list as a host reads it through the format's own interfaces: the
// module loaded as a host loads it, its component and edit controller created from the
// factory and connected, and each parameter's info read from the controller. (The
// framework's hosting does not pass the info's flags on.)
int vst3ParameterInfo (const juce::File& bundle)
{
    using namespace Steinberg;

    const auto libraries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    check (libraries.size() == 1, "one module in " + bundle.getFullPathName());
    if (libraries.size() != 1)
        return 1;

    void* module = dlopen (libraries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    check (module != nullptr, "module loads");
    if (module == nullptr)
        return 1;
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = IPluginFactory* (*) ();
    const auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    check (entry != nullptr && moduleExit != nullptr && getFactory != nullptr && entry (module), "module entry");
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;
    check (factory != nullptr, "plug-in factory");
    if (factory == nullptr)
        return 1;

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        factory->getClassInfo (i, &info);
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
            factory->createInstance (info.cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
    }
    check (component != nullptr && controller != nullptr, "component and edit controller created");
    if (component == nullptr || controller == nullptr)
        return 1;
    component->initialize (nullptr);
    controller->initialize (nullptr);
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
    check (componentPoint != nullptr && controllerPoint != nullptr, "component and controller connect");
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // Every choice (and nothing else) is a list whose step count is one less than its
    // number of choices, each step with a name of its own.
    std::map<juce::String, Vst::ParameterInfo> byTitle;
    int lists = 0, unnamedSteps = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        const auto title = juce::String (
            juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
        byTitle[title] = info;
        if ((info.flags & Vst::ParameterInfo::kIsList) == 0)
            continue;
        ++lists;
        juce::StringArray names;
        for (int32 step = 0; step <= info.stepCount && info.stepCount > 0; ++step)
        {
            Vst::String128 text {};
            controller->getParamStringByValue (info.id, (double) step / info.stepCount, text);
            names.add (juce::String (
                juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text))));
        }
        names.removeDuplicates (false);
        names.removeEmptyStrings();
        if (info.stepCount < 1 || names.size() != info.stepCount + 1)
            ++unnamedSteps;
    }
    check (lists == 70, "70 parameters are lists: the choices (got " + juce::String (lists) + ")");
    check (unnamedSteps == 0,
           "each list has a distinct name for every step (" + juce::String (unnamedSteps) + " do not)");

    struct Expected
    {
        const char* title;
        bool list;
        int32 stepCount;
    };
    for (auto e : { Expected { "Stage 1 Filter Mode", true, 9 }, Expected { "Sidechain Input", true, 1 },
                    Expected { "Stage 8 Motion Source", true, 6 }, Expected { "Bypass", false, 1 },
                    Expected { "Stage 1 Enabled", false, 1 }, Expected { "Focus", false, 0 } })
    {
        const auto it = byTitle.find (e.title);
        const auto found = it != byTitle.end();
        const auto isList = found && (it->second.flags & Vst::ParameterInfo::kIsList) != 0;
        check (found && isList == e.list && it->second.stepCount == e.stepCount,
               juce::String (e.title) + (e.list ? " is a list" : " is no list") + " of step count "
                   + juce::String (e.stepCount) + " (got " + (isList ? "a list" : "no list") + " of step count "
                   + juce::String (found ? it->second.stepCount : -1) + ")");
    }

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        controllerPoint->disconnect (componentPoint);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->release();
        componentPoint->release();
    }
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
    moduleExit();
    dlclose (module);
    return failures == 0 ? 0 : 1;
}

// What a host's automation lanes see of the parameter gestures: every begin must have
// its end, or the host keeps recording a lane that nobody touches any more. Gestures
// may come from any thread the plug-in reports them on.
struct HostGestureLog : juce::AudioProcessorParameter::Listener
{
    explicit HostGestureLog (juce::AudioProcessor& watched)
        : processor (watched)
    {
        for (auto* p : processor.getParameters())
            p->addListener (this);
    }
    ~HostGestureLog() override
    {
        for (auto* p : processor.getParameters())
            p->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        const juce::ScopedLock sl (lock);
        auto& depth = open[index];
        if (starting)
            ++depth, ++begins;
        else if (depth == 0)
            ++unmatchedEnds;
        else
            --depth, ++ends;
        touched.addIfNotAlreadyThere (processor.getParameters()[index]->getName (64));
    }
    bool matched()
    {
        const juce::ScopedLock sl (lock);
        for (const auto& [index, depth] : open)
            if (depth != 0)
                return false;
        return unmatchedEnds == 0;
    }

    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    std::map<int, int> open;
    int begins = 0, ends = 0, unmatchedEnds = 0;
    juce::StringArray touched;
};

// Loads the bundle (VST3 unless told), prepares it as a host does and opens its editor
// in a window on the display: 0 when the editor shows, 77 (skipped) without a display,
// 1 otherwise.
int openEditorInWindow (juce::AudioPluginFormatManager& formats, const juce::File& bundle,
                        std::unique_ptr<juce::AudioPluginInstance>& instance,
                        std::unique_ptr<juce::AudioProcessorEditor>& editor, const juce::String& formatName = "VST3")
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cout << "skipped: no display" << std::endl;
        return 77;
    }
    ignoreXErrorsAsAHostWould();

    formats.addDefaultFormats();
    instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (kSampleRate, kBlockSize);

    editor.reset (instance->createEditorIfNeeded());
    check (editor != nullptr, "the plug-in opens its editor");
    if (editor == nullptr)
        return 1;
    editor->addToDesktop (0);
    editor->setVisible (true);
    return 0;
}

// Drags a node of the response graph with the display's own pointer, as a person does:
// the host sees each drag's gestures begin and end in pairs, also when the editor is
// closed in the middle of a drag. Init stacks every node at 800 Hz on the 0 dB line;
// a press there takes the selected stage's node.
void nodeDragChecks (juce::AudioPluginInstance& instance, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                     const std::function<void (int)>& settle)
{
    const auto origin = editor->getScreenPosition();
    // The graph's plot starts 14 px into the graph at (8, 68); 800 Hz lies 0.5334 of the
    // way across its 1218 px, the 0 dB line 145 px down.
    const juce::Point<int> stacked = origin + juce::Point<int> (8 + 14 + 650, 68 + 145);
    const auto pointerTo = [&] (juce::Point<int> at)
    {
        movePointerTo (at);
        settle (40);
    };
    const auto button = [&] (bool down)
    {
        setPointerButtonDown (down);
        settle (60);
    };

    // Pointer events reach the window through the display server: on a busy machine a
    // few more turns of the message loop may pass before the editor has them.
    const auto awaitUntil = [&] (const std::function<bool()>& holds)
    {
        for (int waited = 0; waited < 3000 && ! holds(); waited += 50)
            settle (50);
    };

    HostGestureLog log (instance);
    pointerTo (stacked + juce::Point<int> (0, -30));
    pointerTo (stacked);
    button (true);
    for (int step = 1; step <= 6; ++step)
        pointerTo (stacked + juce::Point<int> (12 * step, -6 * step));
    awaitUntil ([&] { return log.begins >= 1; });
    button (false);
    awaitUntil ([&] { return log.matched(); });
    check (log.begins >= 1 && log.matched() && log.unmatchedEnds == 0,
           "a node drag in the editor's window reaches the host as matched gestures (" + juce::String (log.begins)
               + " begun, " + juce::String (log.ends) + " ended: " + log.touched.joinIntoString (", ") + ")");

    // That node has moved away: the press takes the lowest stage left in the stack, which
    // the drag switches on; the editor closes before the button comes up.
    const int beginsBefore = log.begins;
    pointerTo (stacked);
    button (true);
    for (int step = 1; step <= 4; ++step)
        pointerTo (stacked + juce::Point<int> (-10 * step, 0));
    awaitUntil ([&] { return log.begins > beginsBefore; });
    const bool openMidDrag = ! log.matched();
    editor.reset();
    settle (100);
    button (false);
    check (openMidDrag && log.begins > beginsBefore && log.matched(),
           "closing the editor in the middle of a node drag ends its gestures for the host (open before: "
               + juce::String (openMidDrag ? "yes" : "no") + ", " + juce::String (log.begins) + " begun, "
               + juce::String (log.ends) + " ended)");
}

// Opens the plug-in's editor in a window as a host does and automates a stage's
// mix from the host: within a few of the editor's 33 ms ticks the stage strip's
// mix bar shows it. The editor's components live inside the plug-in, out of the
// host's reach, so the bar is read from the window's pixels.
int editorChecks (const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (const auto failed = openEditorInWindow (formats, bundle, instance, editor))
        return failed;
    const auto settle = [] (int milliseconds) { runHostMessageLoop (milliseconds); };
    settle (500);
    check (editor->getWidth() == 1280 && editor->getHeight() == 772, "the editor opens at 1280 x 772 (got "
                                                                         + juce::String (editor->getWidth()) + " x "
                                                                         + juce::String (editor->getHeight()) + ")");

    // Stage 1's mix bar, right of its text: at 100 % its level fills it in the accent.
    // The message loop runs until the window shows what is awaited, for at most 3 s.
    const juce::Point<int> mixBar { 150, 499 };
    auto* window = editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr;
    const auto awaitPixel = [&] (const std::function<bool (juce::Colour)>& shows)
    {
        std::optional<juce::Colour> pixel;
        for (int waited = 0; waited < 3000; waited += 50)
        {
            settle (50);
            pixel = readWindowPixel (window, mixBar);
            if (pixel && shows (*pixel))
                break;
        }
        return pixel;
    };

    // Stage 1 on at its default mix of 100 %. The window may show a picture from before
    // the host's change reached the strip: the reading counts once it held for 300 ms.
    HostChecks::applyTargets (*instance, { { "Stage 1 Enabled", "#1" }, { "Stage 1 Mix", "100" } },
                              "stage 1 on, mix 100");
    std::optional<juce::Colour> full;
    for (int waited = 0, held = 0; waited < 3000 && held < 6; waited += 50)
    {
        settle (50);
        const auto pixel = readWindowPixel (window, mixBar);
        held = pixel && pixel->getBlue() > 0 && pixel == full ? held + 1 : 0;
        full = pixel;
    }
    // Painted: the bar's own colour, not the bare black of a window not yet drawn.
    check (full && full->getBlue() > 0, "the editor window's pixels can be read");

    HostChecks::applyTargets (*instance, { { "Stage 1 Mix", "0" } }, "stage 1 mix to 0");
    const auto fullBlue = full ? (int) full->getBlue() : 0;
    const auto empty = awaitPixel ([fullBlue] (juce::Colour c) { return c.getBlue() + 20 <= fullBlue; });
    HostChecks::applyTargets (*instance, { { "Stage 1 Mix", "100" } }, "stage 1 mix back to 100");
    const auto emptyBlue = empty ? (int) empty->getBlue() : 255;
    const auto again = awaitPixel ([emptyBlue] (juce::Colour c) { return c.getBlue() >= emptyBlue + 20; });
    check (empty && empty->getBlue() + 20 <= fullBlue && again && again->getBlue() >= emptyBlue + 20,
           "host automation of a stage's mix shows on its mix bar ("
               + (full ? full->toDisplayString (false) : juce::String ("nothing")) + " at 100 %, "
               + (empty ? empty->toDisplayString (false) : juce::String ("nothing")) + " at 0 %, "
               + (again ? again->toDisplayString (false) : juce::String ("nothing")) + " at 100 % again)");

    nodeDragChecks (*instance, editor, settle);
    editor.reset();
    instance->releaseResources();
    instance.reset();
    return failures == 0 ? 0 : 1;
}

// Two pictures of one area of a window: how many pixels differ by more than
// `tolerance` in a channel (-1 when either is missing). The software renderer's edge
// smoothing can come out a level or two apart when the same thing is painted within
// another repaint area; what a stale picture leaves differs by more.
int differingPixels (const std::optional<juce::Image>& a, const std::optional<juce::Image>& b, int tolerance = 0)
{
    if (! a || ! b || a->getBounds() != b->getBounds())
        return -1;
    int differing = 0;
    for (int y = 0; y < a->getHeight(); ++y)
        for (int x = 0; x < a->getWidth(); ++x)
        {
            const auto p = a->getPixelAt (x, y), q = b->getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++differing;
        }
    return differing;
}

// The window's picture of an area once it has held still for a few of the editor's
// 33 ms ticks (at most 3 s), the message loop running meanwhile.
std::optional<juce::Image> settledWindowPicture (void* window, juce::Rectangle<int> area)
{
    std::optional<juce::Image> last;
    for (int waited = 0, held = 0; waited < 3000 && held < 4; waited += 80)
    {
        runHostMessageLoop (80);
        auto now = readWindowArea (window, area);
        held = now && differingPixels (now, last) == 0 ? held + 1 : 0;
        last = std::move (now);
    }
    return last;
}

// Save As... from the preset menu and typing at once, without a click into the box: the
// typed name replaces the one shown and Return saves it; Escape cancels. The name button
// lies at (1015, 34) in the editor at its default size; the menu's last item is "Save As...".
void saveBoxKeyChecks (const juce::File& userPresets, const std::function<void (juce::Point<int>)>& click,
                       const std::function<void (unsigned long)>& key)
{
    constexpr unsigned long keyUp = 0xff52, keyReturn = 0xff0d, keyEscape = 0xff1b; // X key symbols
    const auto saveAs = [&] (const char* name, unsigned long last)
    {
        click ({ 1015, 34 });
        key (keyUp);
        key (keyReturn);
        for (const char* c = name; *c != 0; ++c)
            key ((unsigned long) *c);
        key (last);
    };
    saveAs ("typed", keyReturn);
    check (userPresets.getChildFile ("typed.tovpreset").existsAsFile(),
           "typing into the save box right after Save As..., without a click, names the saved preset");
    saveAs ("other", keyEscape);
    check (! userPresets.getChildFile ("other.tovpreset").exists() && userPresets.getNumberOfChildFiles (2) == 1,
           "Escape in the save box saves nothing");
}

// What a real window shows after partial repaints, where only what was marked dirty is
// painted again (an off-screen render repaints everything and cannot see these): a knob
// rebound to a parameter of another range shows its new pointer without being hovered,
// the inspector's header plate leaves nothing behind when it moves, and arrow keys move
// the knob that was clicked, as gestures, and nothing after a click elsewhere.
int editorWindowChecks (const juce::File& bundle)
{
    // The plug-in's user presets go to a folder of this run's own.
    const juce::TemporaryFile presetData ("orvane-presets");
    const auto userPresets = presetData.getFile().getChildFile ("Kavrin Audio/The Orvane/Presets/User");
    setenv ("XDG_DATA_HOME", presetData.getFile().getFullPathName().toRawUTF8(), 1);

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (const auto failed = openEditorInWindow (formats, bundle, instance, editor))
        return failed;
    const auto settle = [] (int milliseconds) { runHostMessageLoop (milliseconds); };
    settle (500);
    auto* window = editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr;
    const auto origin = editor->getScreenPosition();

    // Places in the window at the default size (1280 x 772): the inspector spans
    // (8, 518, 1264, 246), the stage strip's cards start at x 19, 157 px apart.
    const juce::Point<int> inspector { 8, 518 };
    const auto pointerTo = [&] (juce::Point<int> at)
    {
        movePointerTo (origin + at);
        settle (60);
    };
    const auto park = [&] { pointerTo ({ editor->getWidth() + 200, editor->getHeight() + 200 }); };
    const auto click = [&] (juce::Point<int> at)
    {
        pointerTo (at);
        setPointerButtonDown (true);
        settle (60);
        setPointerButtonDown (false);
        settle (100);
    };
    const auto key = [&] (unsigned long keysym)
    {
        tapKey (keysym);
        settle (100);
    };
    const auto settledPicture = [&] (juce::Rectangle<int> area) { return settledWindowPicture (window, area); };
    // Levels per channel that one picture may differ from another of the same state.
    constexpr int kRenderingNoise = 3;
    const auto fullRepaintPicture = [&] (juce::Rectangle<int> area)
    {
        exposeWindow (window);
        return settledPicture (area);
    };

    // 1. A knob rebound to a parameter of another range with the same value (0 Hz of
    //    frequency depth and 0 % of amount) moves its pointer at once. Stage 1's depth
    //    knob is at (1037, 38) in the inspector.
    const auto depthKnob = juce::Rectangle<int> (1037, 38, 70, 70) + inspector;
    const auto card = [&] (int stageIndex) { return juce::Point<int> (19 + 157 * stageIndex + 8, 487); };
    click (card (0));
    park();
    const struct
    {
        const char* parameter;
        const char* value;
        const char* what;
    } rebinds[] = { { "Stage 1 Motion Target", "#0.25", "target Stereo Skew (depth in Hz to amount)" },
                    { "Stage 1 Motion Target", "#0", "target Frequency (amount to depth in Hz)" },
                    { "Mod Scope", "#1", "Motion 1 scope Global (the global depth knob shown)" },
                    { "Stage 1 Motion Target", "#0.25", "target Stereo Skew with the global knob shown" } };
    for (const auto& rebind : rebinds)
    {
        HostChecks::applyTargets (*instance, { { rebind.parameter, rebind.value } }, rebind.what);
        const auto before = settledPicture (depthKnob);
        pointerTo (depthKnob.getCentre());
        settle (150);
        park();
        const auto hovered = settledPicture (depthKnob);
        const auto differing = differingPixels (before, hovered, kRenderingNoise);
        check (differing == 0, juce::String ("the depth knob shows its pointer without a hover after ") + rebind.what
                                   + " (" + juce::String (differing) + " pixels changed on hover)");
    }
    HostChecks::applyTargets (*instance, { { "Mod Scope", "#0" }, { "Stage 1 Motion Target", "#0" } },
                              "Motion 1 back to stage scope and target Frequency");

    // 2. The header plate moves up for a Formant stage (its extra vowel row) and down
    //    again for the others, whether the selection or the shown stage's type changes:
    //    the union of its places is painted as a full repaint paints it.
    const auto plates = juce::Rectangle<int> (90, 6, 340, 60) + inspector;
    HostChecks::applyTargets (*instance, { { "Stage 3 Filter Mode", "#0.8888889" } }, "stage 3 Formant");
    click (card (0));
    const struct
    {
        const char* what;
        std::function<void()> change;
    } plateMoves[] = {
        { "stage 3 (Formant) selected after stage 1", [&] { click (card (2)); } },
        { "stage 1 (Low Pass) selected after stage 3", [&] { click (card (0)); } },
        { "the shown stage 1 turned Formant",
          [&] {
              HostChecks::applyTargets (*instance, { { "Stage 1 Filter Mode", "#0.8888889" } }, "stage 1 Formant");
          } },
        { "the shown stage 1 turned Low Pass again",
          [&] {
              HostChecks::applyTargets (*instance, { { "Stage 1 Filter Mode", "#0" } }, "stage 1 Low Pass");
          } },
    };
    for (const auto& move : plateMoves)
    {
        move.change();
        park();
        const auto shown = settledPicture (plates);
        const auto differing = differingPixels (shown, fullRepaintPicture (plates), kRenderingNoise);
        check (differing == 0, juce::String ("the header plate leaves nothing behind: ") + move.what + " ("
                                   + juce::String (differing) + " pixels differ from a full repaint)");
    }

    // 3. Arrow keys after a click. Stage 1's SOURCE selector, opened and closed again,
    //    holds the focus; a click on the Output knob takes it, and Up moves Output only,
    //    one gesture a step. A click on the panel's bare background leaves nothing
    //    taking keys.
    constexpr unsigned long keyUp = 0xff52, keyEscape = 0xff1b; // X key symbols
    const auto sourceSelector = juce::Point<int> (916 + 31, 193 + 9) + inspector;
    const auto outputKnob = juce::Point<int> (1176 + 35, 30 + 35) + inspector;
    const auto background = juce::Point<int> (40, 8) + inspector;
    HostChecks::applyTargets (*instance, { { "Stage 1 Motion Source", "#0.8333333" } }, "stage 1 Sample & Hold");
    const auto values = [&]
    {
        std::map<juce::String, float> byName;
        for (auto* p : instance->getParameters())
            byName[p->getName (128)] = p->getValue();
        return byName;
    };
    const auto changedSince = [&] (const std::map<juce::String, float>& before)
    {
        juce::StringArray changed;
        for (const auto& [name, value] : values())
            if (before.at (name) != value)
                changed.add (name);
        return changed;
    };
    const auto focusSourceSelector = [&]
    {
        click (sourceSelector); // opens its menu
        key (keyEscape);        // and closes it again
    };

    {
        focusSourceSelector();
        click (outputKnob);
        const auto before = values();
        HostGestureLog log (*instance);
        key (keyUp);
        key (keyUp);
        settle (200);
        const auto changed = changedSince (before);
        // Output spans -24 to +12 dB in steps of 0.1 dB.
        const auto steps = (values().at ("Output") - before.at ("Output")) * 36.0f / 0.1f;
        check (changed.size() == 1 && changed[0] == "Output" && std::abs (steps - 2.0f) < 0.01f,
               "Up twice after a click on the Output knob moves Output two steps and nothing else (changed: "
                   + changed.joinIntoString (", ") + "; Output " + juce::String (steps, 2) + " steps)");
        check (log.matched() && log.begins == 2 && log.ends == 2 && log.touched == juce::StringArray ("Output"),
               "each key step reaches the host as a gesture of its own, begun and ended (" + juce::String (log.begins)
                   + " begun, " + juce::String (log.ends) + " ended: " + log.touched.joinIntoString (", ") + ")");
    }

    const struct
    {
        const char* what;
        std::function<void()> takeFocus;
    } holders[] = { { "the Output knob", [&] { click (outputKnob); } },
                    { "the SOURCE selector", focusSourceSelector } };
    for (const auto& holder : holders)
    {
        holder.takeFocus();
        click (background);
        const auto before = values();
        key (keyUp);
        settle (200);
        const auto changed = changedSince (before);
        check (changed.isEmpty(), juce::String ("Up after a click on the inspector's background, with ") + holder.what
                                      + " clicked before, changes nothing (changed: " + changed.joinIntoString (", ")
                                      + ")");
    }

    saveBoxKeyChecks (userPresets, click, key);

    park();
    editor->setVisible (false);
    settle (250);
    editor.reset();
    instance->releaseResources();
    instance.reset();
    return failures == 0 ? 0 : 1;
}

juce::String hostIdForIdentifier (const juce::String& formatName, const juce::String& identifier);

// An instance with its editor open in a window on the display (as openEditorInWindow
// opens it), past its first paints; closed as a host closes it when this goes.
struct WindowedEditor
{
    WindowedEditor (const juce::String& formatName, const juce::File& bundle)
        : status (openEditorInWindow (formats, bundle, instance, editor, formatName))
    {
        if (status != 0)
            return;
        settle (500);
        window = editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr;
    }

    ~WindowedEditor()
    {
        if (editor != nullptr)
        {
            editor->setVisible (false);
            settle (250);
        }
        editor.reset();
        if (instance != nullptr)
            instance->releaseResources();
    }

    static void settle (int milliseconds) { runHostMessageLoop (milliseconds); }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int status = 1;
    void* window = nullptr;
};

// Resized by the host and by the window manager, each way several times within the
// editor's limits: the window shows what a fresh paint at that size shows. Silent and
// with nothing moving, the picture holds still; the fresh paint is the one that follows
// a stage switched on and off again, which makes the graph draw its curves anew.
int editorResizeChecks (const juce::String& formatName, const juce::File& bundle)
{
    WindowedEditor open (formatName, bundle);
    if (open.status != 0)
        return open.status;
    auto& instance = *open.instance;
    auto& editor = open.editor;
    auto* window = open.window;
    const auto settle = WindowedEditor::settle;
    movePointerTo ({ 1900, 1480 }); // out of the way: no hover
    // Curves of several kinds across the plot.
    HostChecks::applyTargets (instance,
                              { { "Stage 1 Enabled", "#1" },
                                { "Stage 2 Enabled", "#1" },
                                { "Stage 2 Filter Mode", "#0.6666667" },
                                { "Stage 2 Gain", "9" },
                                { "Stage 2 Offset (oct)", "-2" },
                                { "Stage 3 Enabled", "#1" },
                                { "Stage 3 Filter Mode", "#0.2222222" },
                                { "Stage 3 Offset (oct)", "2.5" },
                                { "Stage 4 Enabled", "#1" },
                                { "Stage 4 Filter Mode", "#0.7777778" },
                                { "Stage 4 Offset (oct)", "-3" } },
                              formatName + ": four stages of four kinds");
    settle (300);

    const struct
    {
        bool byHost;
        int width, height;
    } steps[] = {
        { true, 1700, 1300 }, { false, 1240, 900 }, { true, 1450, 1250 }, { false, 1700, 1300 }, { false, 1280, 772 }
    };
    for (const auto& step : steps)
    {
        const auto what = formatName + ": " + (step.byHost ? "the host" : "the window manager") + " resizes to "
                          + juce::String (step.width) + " x " + juce::String (step.height);
        const auto taken = [&] { return editor->getWidth() == step.width && editor->getHeight() == step.height; };
        if (step.byHost)
            editor->setSize (step.width, step.height);
        else
            resizeWindowFromOutside (window, step.width, step.height);
        // A window manager busy beside other tests may take seconds to pass the size on.
        for (int waited = 0; waited < 10000 && ! taken(); waited += 50)
            settle (50);
        // The server's size beside the editor's tells who missed a size the editor lacks.
        const auto onServer = windowSizeOnServer (window).value_or (juce::Rectangle<int>());
        check (taken(), what + ": the window takes it (" + juce::String (editor->getWidth()) + " x "
                            + juce::String (editor->getHeight()) + ", on the server "
                            + juce::String (onServer.getWidth()) + " x " + juce::String (onServer.getHeight()) + ")");
        const juce::Rectangle<int> whole (editor->getWidth(), editor->getHeight());
        const auto shown = settledWindowPicture (window, whole);
        HostChecks::applyTargets (instance, { { "Stage 8 Enabled", "#1" } }, "stage 8 on");
        settledWindowPicture (window, whole);
        HostChecks::applyTargets (instance, { { "Stage 8 Enabled", "#0" } }, "stage 8 off");
        const auto fresh = settledWindowPicture (window, whole);
        const auto differing = differingPixels (shown, fresh, 3);
        check (differing == 0,
               what + ": the window shows what a fresh paint shows (" + juce::String (differing) + " pixels differ)");
    }

    return failures == 0 ? 0 : 1;
}

// At a fractional or double scale, as a host on a scaled display sets it: the host's
// window is the editor's whole size at that scale and stays so (no size that the
// editor and the host keep handing back and forth), also after host resizes; its
// last row and column show the editor, not the window behind it.
int editorScaleChecks (const juce::String& formatName, const juce::File& bundle)
{
    WindowedEditor open (formatName, bundle);
    if (open.status != 0)
        return open.status;
    auto& editor = *open.editor;
    movePointerTo ({ 2500, 1700 });

    // The host's window's size once it has held for half a second (at most 3 s).
    const auto settledSize = [&]
    {
        auto last = editor.getBounds();
        for (int waited = 0, held = 0; waited < 3000 && held < 5; waited += 100)
        {
            WindowedEditor::settle (100);
            held = editor.getBounds() == last ? held + 1 : 0;
            last = editor.getBounds();
        }
        return last.getSmallestIntegerContainer().withZeroOrigin();
    };
    // The smallest whole size that holds a length of the editor at the scale.
    const auto scaled = [] (int length, float scale) { return (int) std::ceil ((double) length * scale - 1.0e-3); };
    // The editor keeps a margin of its background around its panels, the same on every
    // side. In a window that cuts the editor off the right and bottom margins come out
    // narrower than the left and top ones; in one larger than the editor the window's
    // own black shows there. Where the editor's edge falls inside the window's last
    // pixel (a fractional scale), that pixel is the background darkened by the black
    // behind it, and the far margins may be a pixel wider.
    const auto marginsAreEven = [&] (juce::Rectangle<int> size, float scale, juce::String& found)
    {
        const int across = size.getBottom() - juce::roundToInt (30.0f * scale); // through the inspector
        const int down = juce::roundToInt (100.0f * scale);                     // through the top bar and the inspector
        const auto row = readWindowArea (open.window, { 0, across, size.getWidth(), 1 });
        const auto column = readWindowArea (open.window, { down, 0, 1, size.getHeight() });
        if (! row || ! column)
            return false;
        const auto isBackground = [] (juce::Colour c)
        {
            for (const auto channel : { c.getRed(), c.getGreen(), c.getBlue() })
                if (channel < 0x04 || channel > 0x0c)
                    return false;
            return true;
        };
        const auto run = [&] (const juce::Image& line, bool horizontal, bool fromEnd)
        {
            const int length = horizontal ? line.getWidth() : line.getHeight();
            int n = 0;
            while (n < length)
            {
                const int i = fromEnd ? length - 1 - n : n;
                if (! isBackground (horizontal ? line.getPixelAt (i, 0) : line.getPixelAt (0, i)))
                    break;
                ++n;
            }
            return n;
        };
        const int left = run (*row, true, false), right = run (*row, true, true);
        const int top = run (*column, false, false), bottom = run (*column, false, true);
        found = "margins left " + juce::String (left) + ", right " + juce::String (right) + ", top "
                + juce::String (top) + ", bottom " + juce::String (bottom);
        return right - left >= 0 && right - left <= 1 && bottom - top >= 0 && bottom - top <= 1
               && left >= (int) (8.0f * scale) - 1 && top >= (int) (8.0f * scale) - 1;
    };

    // 1.5 also as a host may pass it, a hair off (a float made from another number).
    for (const float scale : { 1.25f, 1.5f, std::nextafter (1.5f, 2.0f), 2.0f })
    {
        const auto what = formatName + " at " + juce::String (scale) + " times the pixels"
                          + (scale != 1.5f && std::abs (scale - 1.5f) < 1.0e-3f ? " (a hair over)" : "");
        editor.setScaleFactor (scale);
        const auto size = settledSize();
        WindowedEditor::settle (1000);
        check (settledSize() == size,
               what + ": the window keeps its size (" + size.toString() + ", then " + settledSize().toString() + ")");
        check (size.getWidth() == scaled (1280, scale) && size.getHeight() == scaled (772, scale),
               what + ": the window holds the editor's whole size (" + juce::String (size.getWidth()) + " x "
                   + juce::String (size.getHeight()) + ", the editor needs " + juce::String (scaled (1280, scale))
                   + " x " + juce::String (scaled (772, scale)) + ")");
        juce::String margins;
        const auto even = marginsAreEven (size, scale, margins);
        check (even, what + ": nothing of the editor is cut off (" + margins + ")");

        // A host's resize to a size that is no whole editor size at this scale ends with
        // the window at a whole one that holds the editor.
        editor.setSize (juce::roundToInt (1411 * scale) + 1, juce::roundToInt (901 * scale) + 1);
        const auto resized = settledSize();
        const auto editorWidth = (int) std::floor ((double) resized.getWidth() / scale + 1.0e-3);
        const auto editorHeight = (int) std::floor ((double) resized.getHeight() / scale + 1.0e-3);
        const auto evenAfterResize = marginsAreEven (resized, scale, margins);
        check (resized.getWidth() == scaled (editorWidth, scale) && resized.getHeight() == scaled (editorHeight, scale)
                   && evenAfterResize,
               what + ": after a host's resize the window holds the whole editor (" + resized.toString() + "; "
                   + margins + ")");
        // Back to the editor's first size at unit scale.
        editor.setScaleFactor (1.0f);
        settledSize();
        editor.setSize (1280, 772);
        settledSize();
    }

    return failures == 0 ? 0 : 1;
}

// The heap this process has in use, in megabytes: what a leak grows. (Its resident
// size also grows with freed memory that the allocator keeps for later.)
double heapInUseMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Plays an instance in real time on a thread of its own, as a host's audio thread
// does, and notes any sample that is not finite.
class HostAudioThread : public juce::Thread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& i)
        : juce::Thread ("host audio")
        , instance (i)
    {
        buffer.setSize (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                        kBlockSize);
    }

    void run() override
    {
        juce::Random random (5);
        juce::MidiBuffer midi;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (ch, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        nonFinite = true;
            ++blocks;
            next += 1000.0 * kBlockSize / kSampleRate;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> nonFinite { false };

private:
    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> buffer;
};

// The editor's life in a host: opened in a window while the audio thread plays and
// the host automates, resized to the smallest, default and largest sizes and back,
// closed and reopened at once and after the five-second spell after which it resets
// its displays, bypass toggled, then fifty quick openings: no crash, finite audio,
// every gesture the plug-in began also ended, and the process's memory flat.
int editorLifecycleChecks (const juce::String& formatName, const juce::File& bundle)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cout << "skipped: no display" << std::endl;
        return 77;
    }
    ignoreXErrorsAsAHostWould();

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (kSampleRate, kBlockSize);
    applyBusyState (*instance);

    auto gestures = std::make_unique<HostGestureLog> (*instance);
    auto audio = std::make_unique<HostAudioThread> (*instance);
    audio->startThread (juce::Thread::Priority::high);
    const auto settle = [] (int milliseconds) { runHostMessageLoop (milliseconds); };

    const auto openEditor = [&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        check (editor != nullptr, formatName + ": the plug-in opens its editor");
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    };
    // Each window is hidden and the loop turned for a while before it goes: the
    // framework's own window embedding (on the host's side) answers a window event with
    // a call it posts for later and does not cancel when the window goes, so a window
    // closed within milliseconds of such an event crashes the host, whatever the
    // plug-in. Hidden, the window gets no more such events, and the wait runs the
    // posted calls while their window is still there (the plug-in's own window, which
    // it configures from a thread of its own, may send its last ones late on a busy
    // machine).
    const auto closeEditor = [&] (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        if (editor != nullptr)
            editor->setVisible (false);
        settle (250);
        editor.reset();
    };
    // The plug-in's own bypass parameter (an LV2 host also shows its enable port under that name).
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == hostIdForIdentifier (formatName, "pluginBypass"))
                bypassParameter = p;
    check (bypassParameter != nullptr, formatName + ": the host finds the plug-in's bypass parameter");
    const auto bypass = [&] (bool on)
    {
        if (bypassParameter != nullptr)
            bypassParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    };

    {
        auto editor = openEditor();
        if (editor == nullptr)
            return 1;
        settle (400);
        for (const auto& [w, h] :
             { std::pair { 1240, 772 }, { 1700, 1300 }, { 1280, 772 }, { 1700, 1300 }, { 1280, 772 } })
        {
            editor->setSize (w, h);
            settle (150);
            check (editor->getWidth() == w && editor->getHeight() == h,
                   formatName + ": the editor takes " + juce::String (w) + " x " + juce::String (h) + " (got "
                       + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + ")");
        }
        // A host's resize past either limit ends with the window at the limit: the
        // plug-in's window and editor are never cut off.
        for (const auto& [w, h, expectedW, expectedH] : { std::tuple { 800, 500, 1240, 772 },
                                                          { 2400, 2000, 1700, 1300 },
                                                          { 1000, 1000, 1240, 1000 },
                                                          { 1280, 772, 1280, 772 } })
        {
            editor->setSize (w, h);
            settle (300);
            check (editor->getWidth() == expectedW && editor->getHeight() == expectedH,
                   formatName + ": asked for " + juce::String (w) + " x " + juce::String (h) + ", the window is "
                       + juce::String (expectedW) + " x " + juce::String (expectedH) + " (got "
                       + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + ")");
        }
        HostChecks::applyTargets (*instance, { { "Focus", "2000" }, { "Spread", "2" } }, "automation while open");
        bypass (true);
        settle (150);
        bypass (false);
        settle (200);
        closeEditor (editor);
    }
    // Reopened at once, then after the spell that resets the displays.
    for (const int closedForMs : { 0, 5200 })
    {
        settle (closedForMs);
        auto editor = openEditor();
        settle (300);
        HostChecks::applyTargets (*instance, { { "Focus", closedForMs == 0 ? "500" : "1000" } }, "automation");
        settle (200);
        closeEditor (editor);
    }

    for (int round = 0; round < 5; ++round)
    {
        auto editor = openEditor();
        settle (150);
        closeEditor (editor);
    }
    const auto memoryBefore = heapInUseMegabytes();
    for (int round = 0; round < 50; ++round)
    {
        auto editor = openEditor();
        settle (150);
        if (round % 10 == 5)
            bypass (round % 20 == 5);
        closeEditor (editor);
    }
    settle (200);
    const auto growth = heapInUseMegabytes() - memoryBefore;
    check (growth < 2.0,
           formatName + ": fifty openings keep the memory flat (grew " + juce::String (growth, 1) + " MB)");

    const auto blocks = audio->blocks.load();
    audio->stopThread (2000);
    check (blocks > 100, formatName + ": the audio thread kept playing (" + juce::String (blocks) + " blocks)");
    check (! audio->nonFinite.load(), formatName + ": every sample stayed finite");
    check (gestures->matched(), formatName + ": every gesture the plug-in began also ended");

    // Both hold on to the instance, so they go first.
    audio.reset();
    gestures.reset();
    instance->releaseResources();
    instance.reset();
    return failures == 0 ? 0 : 1;
}

// The Standalone app's window (an X window of another process) with Init loaded, as a
// window manager left it: the flat composite curve lies on the row of the selected
// stage's node, the 0 dB line, and spans the plot, 20 Hz to 20 kHz, so that the node
// at 800 Hz divides it as the plot's log axis does. A picture of the curves kept from
// another size lies on another row or ends elsewhere.
int standaloneCurveChecks (const juce::String& windowId, int width, int height)
{
    auto* window = (void*) (juce::pointer_sized_uint) windowId.getLargeIntValue();
    const auto picture = readWindowArea (window, { width, height });
    check (picture.has_value(), "the app's window can be read");
    if (! picture)
        return 1;
    const auto isCurve = [] (juce::Colour c) {
        return c.getRed() >= 150 && std::abs (c.getRed() - c.getGreen()) <= 6
               && std::abs (c.getRed() - c.getBlue()) <= 12;
    };
    const auto isNode = [] (juce::Colour c)
    {
        return std::abs (c.getRed() - 0x3d) <= 30 && std::abs (c.getGreen() - 0x7c) <= 30
               && std::abs (c.getBlue() - 0xe0) <= 30;
    };
    // The composite's row: the one with the most of the curve's colour.
    int row = -1, most = 0;
    for (int y = 0; y < height; ++y)
    {
        int count = 0;
        for (int x = 0; x < width; ++x)
            count += isCurve (picture->getPixelAt (x, y)) ? 1 : 0;
        if (count > most)
        {
            most = count;
            row = y;
        }
    }
    check (most > width / 2, "the composite curve crosses the window (" + juce::String (most) + " pixels)");
    if (row < 0)
        return 1;
    int first = -1, last = -1, nodeFirst = -1, nodeLast = -1;
    for (int x = 0; x < width; ++x)
    {
        const auto c = picture->getPixelAt (x, row);
        if (isCurve (c))
        {
            first = first < 0 ? x : first;
            last = x;
        }
        if (isNode (c))
        {
            nodeFirst = nodeFirst < 0 ? x : nodeFirst;
            nodeLast = x;
        }
    }
    const auto expected = (float) first + (float) (last - first) * std::log10 (800.0f / 20.0f) / 3.0f;
    const auto node = 0.5f * (float) (nodeFirst + nodeLast);
    check (nodeFirst >= 0 && std::abs (node - expected) <= 3.0f,
           "at " + juce::String (width) + " x " + juce::String (height) + " the composite (row " + juce::String (row)
               + ", x " + juce::String (first) + " to " + juce::String (last)
               + ") runs through the 800 Hz node on its row (node at x " + juce::String (node, 1) + ", expected "
               + juce::String (expected, 1) + ")");
    return failures == 0 ? 0 : 1;
}

// The identifier under which a host addresses one of our parameters.
juce::String hostIdForIdentifier (const juce::String& formatName, const juce::String& identifier)
{
    if (formatName == "LV2")
        return "des:" + lv2Uri + ":" + identifier;
    return juce::String ((int) (identifier.hashCode() & 0x7fffffff));
}

// Sets every value of a preset document through the host's parameters, the way a
// host automating them would: choices and switches as exact normalised steps (on
// which both formats agree), everything else as text in the parameter's own units.
void applyPresetValues (juce::AudioPluginInstance& instance, const juce::String& formatName,
                        const juce::XmlElement& document, const juce::String& what)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byHostId;
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byHostId[hosted->getParameterID()] = p;

    int total = 0, applied = 0;
    if (auto* list = document.getChildByName ("Parameters"))
        for (auto* param : list->getChildIterator())
        {
            ++total;
            const auto found = byHostId.find (hostIdForIdentifier (formatName, param->getStringAttribute ("id")));
            if (found == byHostId.end())
                continue;
            auto* p = found->second;
            const auto text = param->getStringAttribute ("value");
            const bool stepped = p->isDiscrete() && p->getNumSteps() > 1 && p->getNumSteps() <= 32;
            p->setValue (stepped ? (float) (text.getDoubleValue() / (p->getNumSteps() - 1))
                                 : p->getValueForText (text));
            ++applied;
        }
    check (total == 291 && applied == total,
           what + ": all values set (" + juce::String (applied) + " of " + juce::String (total) + ")");
}

// Plays fixed noise, with drum-like bursts on the sidechain, through a prepared
// instance for one second.
juce::AudioBuffer<float> renderSecond (juce::AudioPluginInstance& instance, juce::int64 seed = 2468)
{
    constexpr int numBlocks = 94;
    juce::AudioBuffer<float> rendered (2, numBlocks * kBlockSize);
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (seed);
    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < channels; ++ch)
            if (ch < 2 || block % 8 < 4)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * (ch < 2 ? 0.5f : 1.0f));
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, block * kBlockSize, buffer, ch, 0, kBlockSize);
    }
    return rendered;
}

// Each preset document of the folder, set through the host's parameters, survives
// the plug-in's state: saved from that instance and restored into a fresh one, it
// keeps every value and renders bit-identically.
int presetChecks (const juce::String& formatName, const juce::File& bundle, const juce::File& presetFolder)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    auto files = presetFolder.findChildFiles (juce::File::findFiles, false, "*.tovpreset");
    files.sort();
    check (files.size() == 31, "31 preset documents in " + presetFolder.getFullPathName());

    for (const auto& file : files)
    {
        const auto what = formatName + " " + file.getFileNameWithoutExtension();
        const auto document = juce::XmlDocument::parse (file);
        auto first = loadInstance (formats, formatName, bundle);
        auto second = loadInstance (formats, formatName, bundle);
        if (document == nullptr || first == nullptr || second == nullptr)
        {
            check (false, what + ": document and instances");
            continue;
        }

        check (setSidechainBus (*first, true) && setSidechainBus (*second, true), what + ": sidechain bus on");
        first->prepareToPlay (kSampleRate, kBlockSize);
        applyPresetValues (*first, formatName, *document, what);
        const auto expected = renderSecond (*first);
        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        first->releaseResources();

        second->prepareToPlay (kSampleRate, kBlockSize);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto restored = renderSecond (*second);
        juce::MemoryBlock savedAgain;
        second->getStateInformation (savedAgain);
        second->releaseResources();

        // The saved state holds the preset's values (to the last few digits a
        // host's float conversion may change) and the restored one holds them exactly.
        const auto values = pluginStateValues (saved);
        int matching = 0;
        if (auto* list = document->getChildByName ("Parameters"))
            for (auto* param : list->getChildIterator())
            {
                const auto found = values.find (param->getStringAttribute ("id"));
                const auto wanted = param->getDoubleAttribute ("value");
                if (found != values.end()
                    && std::abs (found->second - wanted) <= 1.0e-5 * juce::jmax (1.0, std::abs (wanted)))
                    ++matching;
            }
        check (matching == 291,
               what + ": the saved state holds the preset's values (" + juce::String (matching) + " of 291)");
        check (pluginStateValues (savedAgain) == values, what + ": the restored state holds the same values");
        checkFiniteBoundedMoving (expected, what);
        const auto differs = firstDifference (expected, restored);
        check (differs < 0, what + ": the restored instance renders bit-identically (first difference at "
                                + juce::String (differs) + ")");
    }
    return failures == 0 ? 0 : 1;
}
// An instance deactivated and activated again renders what a new instance restored
// to the same state renders: nothing it heard before carries over. For each preset
// document, a state saved with its values is restored into a new instance, which the
// host activates as it does after a restore; and into another, which first plays
// other noise and is then deactivated and activated. Both play the same second.
int reactivationChecks (const juce::String& formatName, const juce::File& bundle, const juce::File& presetFolder)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto files = presetFolder.findChildFiles (juce::File::findFiles, false, "*.tovpreset");
    files.sort();
    check (files.size() == 31, "31 preset documents in " + presetFolder.getFullPathName());

    int matching = 0;
    std::cout << juce::String ("preset").paddedRight (' ', 36) << " first differs  largest" << std::endl;
    for (const auto& file : files)
    {
        const auto what = formatName + " " + file.getFileNameWithoutExtension();
        const auto document = juce::XmlDocument::parse (file);
        auto source = loadInstance (formats, formatName, bundle);
        auto fresh = loadInstance (formats, formatName, bundle);
        auto used = loadInstance (formats, formatName, bundle);
        if (document == nullptr || source == nullptr || fresh == nullptr || used == nullptr)
        {
            check (false, what + ": document and instances");
            continue;
        }
        for (auto* instance : { source.get(), fresh.get(), used.get() })
            setSidechainBus (*instance, true);

        source->prepareToPlay (kSampleRate, kBlockSize);
        applyPresetValues (*source, formatName, *document, what);
        renderSecond (*source);
        juce::MemoryBlock saved;
        source->getStateInformation (saved);
        source->releaseResources();

        fresh->prepareToPlay (kSampleRate, kBlockSize);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        fresh->releaseResources();
        fresh->prepareToPlay (kSampleRate, kBlockSize);
        const auto expected = renderSecond (*fresh);

        used->prepareToPlay (kSampleRate, kBlockSize);
        used->setStateInformation (saved.getData(), (int) saved.getSize());
        renderSecond (*used, 97531);
        used->releaseResources();
        used->prepareToPlay (kSampleRate, kBlockSize);
        const auto again = renderSecond (*used);

        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (expected.getSample (ch, i) - again.getSample (ch, i)));
        const auto differs = firstDifference (expected, again);
        std::cout << file.getFileNameWithoutExtension().paddedRight (' ', 36) << " " << differs << "  " << largest
                  << std::endl;
        if (differs < 0)
            ++matching;
        else
            check (false, what + ": the reactivated instance renders what a new restored one renders");
        for (auto* instance : { fresh.get(), used.get() })
            instance->releaseResources();
    }
    check (matching == files.size(), juce::String (matching) + " of " + juce::String (files.size())
                                         + " presets: the reactivated " + formatName
                                         + " instance renders bit-identically");
    return failures == 0 ? 0 : 1;
}
// The editor opened and left open (or closed again), then the display ends while audio
// plays: the check's script ends it once this prints "display may end". The host, which
// keeps its own connection from ending it as a host that outlives its display does,
// plays on; the plug-in must not end the process either. A later attempt to open the
// editor must do no harm; then the host closes everything and ends normally.
int displayLostChecks (const juce::String& formatName, const juce::File& bundle, bool keepOpen)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cout << "skipped: no display" << std::endl;
        return 77;
    }
    ignoreXErrorsAsAHostWould();
    if (! surviveDisplayLossAsAHostWould())
    {
        std::cout << "skipped: this Xlib lets no program outlive its display" << std::endl;
        return 77;
    }

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    auto instance = loadInstance (formats, formatName, bundle);
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (kSampleRate, kBlockSize);
    auto audio = std::make_unique<HostAudioThread> (*instance);
    audio->startThread (juce::Thread::Priority::high);
    const auto settle = [] (int milliseconds) { runHostMessageLoop (milliseconds); };

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    check (editor != nullptr, formatName + ": the plug-in opens its editor");
    if (editor == nullptr)
        return 1;
    editor->addToDesktop (0);
    editor->setVisible (true);
    settle (800);
    if (! keepOpen)
    {
        editor->setVisible (false);
        settle (250);
        editor.reset();
        settle (250);
    }

    std::cout << "display may end" << std::endl;
    settle (3000);
    const auto blocksAfterLoss = audio->blocks.load();
    settle (1000);
    check (audio->blocks.load() > blocksAfterLoss + 40,
           formatName + ": audio plays on after the display went away ("
               + juce::String (editor != nullptr ? "editor open" : "editor closed") + ")");

    // The host closes the editor it had open, then tries once more to open one.
    if (editor != nullptr)
    {
        editor->setVisible (false);
        settle (250);
        editor.reset();
    }
    {
        std::unique_ptr<juce::AudioProcessorEditor> again (instance->createEditorIfNeeded());
        if (again != nullptr)
        {
            again->addToDesktop (0);
            again->setVisible (true);
            settle (500);
            again->setVisible (false);
            settle (250);
        }
        std::cout << formatName << ": a later editor " << (again != nullptr ? "opened" : "was refused") << std::endl;
    }
    settle (500);
    check (audio->blocks.load() > blocksAfterLoss + 80 && ! audio->nonFinite,
           formatName + ": audio still plays, every block finite");

    audio->stopThread (2000);
    instance->releaseResources();
    instance.reset();
    return failures == 0 ? 0 : 1;
}

// A few instances with no editor play in real time for a while (the display check
// ends the display meanwhile): every block comes back finite.
int playInstances (const juce::String& formatName, const juce::File& bundle, double seconds)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 4; ++i)
        if (auto instance = loadInstance (formats, formatName, bundle))
        {
            instance->prepareToPlay (kSampleRate, kBlockSize);
            instances.push_back (std::move (instance));
        }
    check (instances.size() == 4, juce::String ((int) instances.size()) + " instances playing");

    juce::AudioBuffer<float> buffer (4, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);
    int nonFinite = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        for (auto& instance : instances)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    nonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
        }
        juce::Thread::sleep ((int) (1000.0 * kBlockSize / kSampleRate));
    }
    check (nonFinite == 0, "every block played came back finite");
    for (auto& instance : instances)
        instance->releaseResources();
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    HostChecks::reportBrokenPipes();

    if (argc < 3)
    {
        std::cerr << "usage: orvane_test_host vst3|lv2|render-vst3|render-lv2 <bundle>\n"
                     "       orvane_test_host vst3-parameter-info|lv2-host-view <bundle>\n"
                     "       orvane_test_host render-compare <vst3 bundle> <lv2 bundle>\n"
                     "       orvane_test_host save-state|old-state vst3|lv2 <bundle> <fixture>\n"
                     "       orvane_test_host presets-vst3|presets-lv2 <bundle> <folder of preset documents>\n"
                     "       orvane_test_host reactivate-vst3 <bundle> <folder of preset documents>\n"
                     "       orvane_test_host play-vst3|play-lv2 <bundle> [seconds]\n"
                     "       orvane_test_host standalone-curves <X window id> <width> <height>\n"
                     "       orvane_test_host window-maximise <X window id> on|off\n"
                     "       orvane_test_host display-lost-vst3|display-lost-lv2 <bundle> open|closed"
                  << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::String mode (argv[1]);
    const juce::String formatName = mode.containsIgnoreCase ("lv2") ? "LV2" : "VST3";
    const juce::File bundle (juce::String::fromUTF8 (argv[2]));
    if (mode == "vst3-parameter-info")
        return vst3ParameterInfo (bundle);
    if (mode == "lv2-host-view")
        return lv2HostView (bundle);
    if (mode == "save-state" || mode == "old-state")
    {
        if (argc < 5)
            return 2;
        const auto format = juce::String (argv[2]).toUpperCase();
        const juce::File stateBundle (juce::String::fromUTF8 (argv[3])), fixture (juce::String::fromUTF8 (argv[4]));
        return mode == "save-state" ? saveState (format, stateBundle, fixture)
                                    : restoreOldState (format, stateBundle, fixture);
    }
    if (mode == "render-compare")
        return argc < 4 ? 2 : compareFormats (bundle, juce::File (juce::String::fromUTF8 (argv[3])));
    if (mode == "editor-vst3")
        return editorChecks (bundle);
    if (mode == "standalone-curves")
        return argc < 5 ? 2 : standaloneCurveChecks (argv[2], std::atoi (argv[3]), std::atoi (argv[4]));
    if (mode == "window-maximise")
        return argc < 4 ? 2
                        : (askWindowManagerToMaximise (
                               (void*) (juce::pointer_sized_uint) juce::String (argv[2]).getLargeIntValue(),
                               juce::String (argv[3]) == "on")
                               ? 0
                               : 1);
    if (mode == "editor-window-vst3")
        return editorWindowChecks (bundle);
    if (mode == "editor-life-vst3" || mode == "editor-life-lv2")
        return editorLifecycleChecks (formatName, bundle);
    if (mode.startsWith ("editor-resize-"))
        return editorResizeChecks (formatName, bundle);
    if (mode.startsWith ("editor-scale-"))
        return editorScaleChecks (formatName, bundle);
    if (mode.startsWith ("render-"))
        return renderChecks (formatName, bundle);
    if (mode.startsWith ("display-lost-"))
        return displayLostChecks (formatName, bundle, argc > 3 && juce::String (argv[3]) == "open");
    if (mode.startsWith ("play-"))
        return playInstances (formatName, bundle, argc > 3 ? juce::String (argv[3]).getDoubleValue() : 8.0);
    if (mode.startsWith ("reactivate-"))
        return argc < 4 ? 2 : reactivationChecks (formatName, bundle, juce::File (juce::String::fromUTF8 (argv[3])));
    if (mode.startsWith ("presets-"))
        return argc < 4 ? 2 : presetChecks (formatName, bundle, juce::File (juce::String::fromUTF8 (argv[3])));
    return run (formatName, bundle);
}
