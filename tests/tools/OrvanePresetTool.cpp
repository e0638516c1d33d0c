// A command-line companion for the preset library (not part of the plug-in):
// renders any preset over an audio file so it can be heard, writes preset
// documents in their canonical form, and shows what a preset changes.
#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/OrvanePresets.h"
#include "presets/PresetCharacterSupport.h"
#include "presets/PresetDocumentWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage:\n"
                 "  orvane_preset_tool render <preset> <input.wav> <output.wav> [--sidechain <sidechain.wav>]\n"
                 "      renders the preset over the input (mono input feeds both channels) into a 24-bit WAV\n"
                 "      at the input's sample rate; an External sidechain preset listens to --sidechain\n"
                 "  orvane_preset_tool expand <document> <output.tovpreset>\n"
                 "      applies a document (often only its metadata and the values that differ from the\n"
                 "      defaults) over the defaults and writes the whole document as the library keeps it\n"
                 "  orvane_preset_tool show <preset>\n"
                 "      prints the metadata and every value that differs from the default\n"
                 "  orvane_preset_tool list\n"
                 "      prints the factory keys\n"
                 "  orvane_preset_tool state <preset>\n"
                 "      prints the plug-in's state block with the preset loaded, base64-encoded as the\n"
                 "      Standalone app keeps it in its settings file\n"
                 "<preset> is a factory key (\"Clear Path\") or the path of a preset document.\n";
    return 2;
}

std::optional<juce::String> presetText (const juce::String& preset)
{
    if (auto text = FactoryPresetRegistry::getXmlForKey (preset))
        return text;
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (preset));
    if (file.existsAsFile())
        return file.loadFileAsString();
    std::cerr << "no factory preset or file named \"" << preset << "\"\n";
    return std::nullopt;
}

std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::String& path)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path)));
    if (reader == nullptr)
        std::cerr << "cannot read audio from " << path << "\n";
    return reader;
}

juce::AudioBuffer<float> readStereo (juce::AudioFormatReader& reader)
{
    const auto length = (int) reader.lengthInSamples;
    juce::AudioBuffer<float> audio (2, length);
    reader.read (&audio, 0, length, 0, true, true);
    if (reader.numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, length);
    return audio;
}

int render (const juce::StringArray& args)
{
    if (args.size() != 3 && ! (args.size() == 5 && args[3] == "--sidechain"))
        return usage();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openAudio (formats, args[1]);
    if (reader == nullptr)
        return 1;
    const auto sampleRate = reader->sampleRate;
    auto audio = readStereo (*reader);

    juce::AudioBuffer<float> sidechain;
    if (args.size() == 5)
    {
        auto sidechainReader = openAudio (formats, args[4]);
        if (sidechainReader == nullptr)
            return 1;
        sidechain = readStereo (*sidechainReader);
    }

    const auto text = presetText (args[0]);
    if (! text)
        return 1;
    PresetCharacter::PresetRender render (*text, args[0], sampleRate, sidechain.getNumSamples() > 0);
    if (render.loadResult != 0)
    {
        std::cerr << "the preset does not load (result " << render.loadResult << ")\n";
        return 1;
    }
    audio = render.process (audio, sidechain.getNumSamples() > 0 ? &sidechain : nullptr);
    render.processor.releaseResources();

    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    outFile.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (outFile.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::cerr << "cannot write " << args[2] << "\n";
        return 1;
    }
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return 1;
    std::cout << "wrote " << outFile.getFullPathName() << "\n";
    return 0;
}

juce::String canonicalText (const juce::String& documentText, const OrvanePresets::PresetMetadata& metadata)
{
    TheOrvaneAudioProcessor processor { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    processor.getPresetManager().loadPreset (documentText, OrvanePresets::factory, {}, {});
    const auto document = PresetDocumentWriter::createDocument (metadata, processor, processor.apvts);
    return PresetDocumentWriter::toText (*document, "\n");
}

int expand (const juce::StringArray& args)
{
    if (args.size() != 2)
        return usage();
    const auto text = presetText (args[0]);
    if (! text)
        return 1;
    auto root = OrvanePresets::parseUntrustedXml (*text);
    const auto metadata = root != nullptr ? OrvanePresets::readMetadata (*root) : std::nullopt;
    if (! metadata)
    {
        std::cerr << "not a preset document with metadata\n";
        return 1;
    }

    // A value written once is read back as itself; one more pass proves it.
    auto result = canonicalText (*text, *metadata);
    if (canonicalText (result, *metadata) != result)
    {
        std::cerr << "the values do not settle under a round trip; nudge them and try again\n";
        return 1;
    }
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (args[1]).replaceWithText (result, false, false, "\n"))
        return 1;
    std::cout << "wrote " << args[1] << "\n";
    return 0;
}

int show (const juce::StringArray& args)
{
    if (args.size() != 1)
        return usage();
    TheOrvaneAudioProcessor processor { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto text = presetText (args[0]);
    if (! text || processor.getPresetManager().loadPreset (*text, OrvanePresets::factory, args[0], {}) != 0)
        return 1;
    if (auto root = OrvanePresets::parseUntrustedXml (*text))
        if (auto metadata = OrvanePresets::readMetadata (*root))
            std::cout << metadata->name << " (" << metadata->category << "): " << metadata->description << "\n";

    const auto focus = processor.apvts.getRawParameterValue (OrvaneParamIDs::focusHz)->load();
    const auto spread = processor.apvts.getRawParameterValue (OrvaneParamIDs::spread)->load();
    for (const auto& id : OrvanePresets::getPresetEligibleParameterIDs (processor))
    {
        auto* parameter = processor.apvts.getParameter (id);
        const auto value = processor.apvts.getRawParameterValue (id)->load();
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (std::abs (value - defaultValue) <= 1.0e-5f * juce::jmax (1.0f, std::abs (defaultValue)))
            continue;
        std::cout << "  " << id << " = " << value << "  (" << parameter->getCurrentValueAsText();
        if (id.endsWith ("_octaveOffset")) // where the stage sits at the preset's Focus and Spread
            std::cout << ", " << juce::roundToInt (focus * std::pow (2.0f, value * spread)) << " Hz";
        std::cout << ")\n";
    }
    return 0;
}
int state (const juce::StringArray& args)
{
    if (args.size() != 1)
        return usage();
    TheOrvaneAudioProcessor processor;
    const auto text = presetText (args[0]);
    const auto origin = FactoryPresetRegistry::getXmlForKey (args[0]) ? OrvanePresets::factory : OrvanePresets::user;
    if (! text || processor.getPresetManager().loadPreset (*text, origin, args[0], {}) != 0)
        return 1;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    std::cout << block.toBase64Encoding() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const juce::String command (argc > 1 ? argv[1] : "");

    if (command == "render")
        return render (args);
    if (command == "expand")
        return expand (args);
    if (command == "show")
        return show (args);
    if (command == "state")
        return state (args);
    if (command == "list")
    {
        for (const auto& key : FactoryPresetRegistry::getAllKeys())
            std::cout << key << "\n";
        return 0;
    }
    return usage();
}
