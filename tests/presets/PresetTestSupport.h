/*
 * Gives the preset tests shared means to set up a processor, build inputs for it and tell whether
 * its state changed. fingerprint gathers parameter values, both slots, their identities, undo
 * state and tree properties into one value, so two moments can be compared with a single ==. The
 * document and block helpers turn parameter lists or XML into the text and bytes that the loaders
 * take. ScopedUserFolder gives a test its own user preset folder.
 */
#pragma once

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "presets/OrvanePresets.h"
#include "presets/PluginStateBlock.h"
#include "presets/PresetManager.h"
#include "presets/UserPresetStore.h"
#include "support/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace PresetTestSupport
{
// Everything a state change could touch, compared bit for bit.
struct Fingerprint
{
    // Bits rather than floats, because NaN does not equal itself and -0 equals 0: a float
    // comparison would report a change in the first case and miss one in the second.
    std::vector<juce::uint32> rawValueBits;
    std::vector<juce::String> identityTexts;
    // Holds the two reference snapshots first, then the two stored slots, with slot A leading in
    // each pair.
    std::vector<OrvanePresets::EligibleSnapshot> snapshots;
    bool slotAActive = true;
    bool canUndo = false;
    bool tooltipsEnabled = true;
    juce::String stateProperties;

    // A field added to the struct must also be filled in fingerprint and compared here, or changes
    // to it go unnoticed.
    bool operator== (const Fingerprint& other) const
    {
        return rawValueBits == other.rawValueBits && identityTexts == other.identityTexts
               && snapshots == other.snapshots && slotAActive == other.slotAActive && canUndo == other.canUndo
               && tooltipsEnabled == other.tooltipsEnabled && stateProperties == other.stateProperties;
    }
};

inline Fingerprint fingerprint (TheOrvaneAudioProcessor& p)
{
    // Only reads. Calling copyState here could write pending values into the tree and so add the
    // very undo step that canUndo is there to detect.
    Fingerprint f;
    for (auto* parameter : p.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        const float value = p.apvts.getRawParameterValue (withId->paramID)->load();
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        f.rawValueBits.push_back (bits);
    }
    for (auto* identity : { &p.getPresetManager().slotAIdentity, &p.getPresetManager().slotBIdentity })
    {
        f.identityTexts.push_back (juce::String (identity->origin) + "|" + identity->key + "|" + identity->displayName);
        f.snapshots.push_back (identity->referenceSnapshot);
    }
    f.snapshots.push_back (ProcessorProbe (p).slotASnapshot);
    f.snapshots.push_back (ProcessorProbe (p).slotBSnapshot);
    f.slotAActive = ProcessorProbe (p).slotAActive;
    f.canUndo = ProcessorProbe (p).undoManager.canUndo();
    f.tooltipsEnabled = ProcessorProbe (p).tooltipsEnabled.load();
    for (int i = 0; i < p.apvts.state.getNumProperties(); ++i)
    {
        const auto name = p.apvts.state.getPropertyName (i);
        f.stateProperties << name.toString() << "=" << p.apvts.state.getProperty (name).toString() << ";";
    }
    return f;
}

inline float raw (TheOrvaneAudioProcessor& p, const juce::String& id)
{
    // Gives the plain value, not the 0 to 1 form. The pointer is used unchecked, so the id must
    // belong to a parameter.
    return p.apvts.getRawParameterValue (id)->load();
}

// Sets a parameter's plain value as a control edit would, leaving an undo step.
inline void edit (TheOrvaneAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->beginChangeGesture();
    // The value goes through the 0 to 1 form, which can round it, so tests allow a small tolerance
    // or compare with a captured snapshot.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
    p.apvts.copyState(); // writes the new value into the tree through the undo manager
}

inline float defaultOf (TheOrvaneAudioProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

// A preset document with the given PARAM entries (id, value text), in order.
inline juce::String makeDocument (
    const std::vector<std::pair<juce::String, juce::String>>& params,
    const juce::String& rootAttributes = "schemaVersion=\"1\" pluginVersion=\"1.0.4\"",
    const juce::String& metadata = "<Metadata name=\"Doc Name\" category=\"Motion\" author=\"Someone\"/>")
{
    // Nothing is escaped, so attributes and metadata can be raw XML, but ids and values must not
    // contain quotes or brackets. Repeated ids keep their order, on which the duplicate check
    // relies, and an empty list still gives a Parameters element.
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TheOrvanePreset " + rootAttributes + ">\n");
    text << metadata << "\n<Parameters>\n";
    for (const auto& [id, value] : params)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>\n";
    text << "</Parameters>\n</TheOrvanePreset>\n";
    return text;
}

inline juce::MemoryBlock saveState (TheOrvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> stateXml (TheOrvaneAudioProcessor& p)
{
    // The XML is parsed from a saved block, so the caller owns it and can edit it without touching
    // the processor.
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A block as the framework's XML block writer lays it out, around any bytes.
inline juce::MemoryBlock wrapAsBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Trims the block to the bytes written. This must happen before the return, since the stream's
    // destructor would run only after the result has been made.
    out.flush();
    return block;
}

inline std::string blockText (const juce::MemoryBlock& block)
{
    // Undoes wrapAsBlock: 8 header bytes in front and one zero at the end. Five bytes of text make
    // a block of 14, and 14 - 9 gives 5 again. A block shorter than 9 bytes must not be passed.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

inline bool restore (TheOrvaneAudioProcessor& p, const juce::MemoryBlock& block)
{
    // Calls the reader directly to get its verdict, which setStateInformation, returning void,
    // could not give.
    return PluginStateBlock::read (p, block.getData(), (int) block.getSize());
}

// Points the user preset folder at a fresh temporary folder for a test's lifetime.
class ScopedUserFolder
{
public:
    // Test processes run side by side: the name carries the process and a random
    // part, and the folder is made at once, so no two tests ever share it.
    ScopedUserFolder()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("orvane-presets-test-" + juce::String ((int) ::getpid()) + "-"
                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        // Creates only the root; the Presets/User folder below it appears with the first write.
        root.createDirectory();
        UserPresetStore::setDirectoryOverride (folder());
    }

    ~ScopedUserFolder()
    {
        // Resets the override before the folder is deleted. It does not bring back an earlier
        // override, so two of these objects must not overlap.
        UserPresetStore::setDirectoryOverride ({});
        root.deleteRecursively (false);
    }

    juce::File folder() const { return root.getChildFile ("Presets").getChildFile ("User"); }
    juce::File base() const { return root; }

    juce::File write (const juce::String& fileName, const juce::String& text) const
    {
        folder().createDirectory();
        auto file = folder().getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    juce::File writeBytes (const juce::String& fileName, const std::string& bytes) const
    {
        folder().createDirectory();
        auto file = folder().getChildFile (fileName);
        // Writes the bytes unchanged, including zeros and ill-formed UTF-8 that a juce::String
        // could not carry. The temporary stream closes at the end of the statement, so the file is
        // complete when it is returned.
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc)
            .write (bytes.data(), (std::streamsize) bytes.size());
        return file;
    }

private:
    juce::File root;
};
} // namespace PresetTestSupport
