// Loads the built plug-in bundle through the framework's own VST3 or LV2 hosting
// and checks what a host sees: the parameter set and an untouched signal path
// in the default state. Exit code 0 means every check passed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
int failures = 0;

void check (bool condition, const juce::String& what)
{
    std::cout << (condition ? "ok   " : "FAIL ") << what << std::endl;
    if (! condition)
        ++failures;
}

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
        encoded = hostState.toString().fromFirstOccurrenceOf ("StateString> \"", false, false)
                      .upToFirstOccurrenceOf ("\"", false, false);
    }

    juce::MemoryBlock decoded;
    if (encoded.isNotEmpty() && decoded.fromBase64Encoding (encoded))
        return juce::AudioProcessor::getXmlFromBinary (decoded.getData(), (int) decoded.getSize());
    return nullptr;
}

int run (const juce::String& formatName, const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName().equalsIgnoreCase (formatName))
            format = formats.getFormat (i);

    check (format != nullptr, "host supports " + formatName);
    if (format == nullptr)
        return 1;

    juce::OwnedArray<juce::PluginDescription> found;
    const juce::String lv2Uri ("https://kavrin.audio/plugins/the-orvane");
    const auto identifier = formatName == "LV2" ? lv2Uri : bundle.getFullPathName();
    if (formatName == "LV2")
    {
        // The LV2 world discovers bundles through LV2_PATH.
        for (auto& id : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
            if (id == identifier)
                format->findAllTypesForFile (found, id);
    }
    else
    {
        format->findAllTypesForFile (found, identifier);
    }

    check (found.size() == 1, "one plug-in type found in " + bundle.getFullPathName());
    if (found.isEmpty())
        return 1;

    check (found[0]->name == "The Orvane", "plug-in name is The Orvane (got " + found[0]->name + ")");

    const double sampleRate = 48000.0;
    const int blockSize = 512;
    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    check (instance != nullptr, "instance created " + error);
    if (instance == nullptr)
        return 1;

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
    auto hostIdFor = [&formatName, &lv2Uri] (const juce::String& identifier) {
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

    struct Expected { const char* identifier; const char* name; };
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

    instance->enableAllBuses();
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
    check (identical, "audio passes bit-identical in the default state");

    instance->releaseResources();
    instance.reset();
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: orvane_test_host vst3|lv2 <bundle>" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::String formatName = juce::String (argv[1]).equalsIgnoreCase ("lv2") ? "LV2" : "VST3";
    return run (formatName, juce::File (juce::String::fromUTF8 (argv[2])));
}
