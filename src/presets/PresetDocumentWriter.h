#pragma once

#include "presets/OrvanePresets.h"

#include <memory>

// Builds preset documents: the root with its schema and version, the metadata and
// one PARAM per identifier in the order given. Factory documents and user files
// come from here, so every document of the product has one layout. Message thread.
class PresetDocumentWriter
{
public:
    PresetDocumentWriter() = delete;

    // Identifiers without a value in the map are left out; the description is left
    // out when it is empty.
    static std::unique_ptr<juce::XmlElement> createDocument (const OrvanePresets::PresetMetadata& metadata,
                                                             const juce::StringArray& ids,
                                                             const OrvanePresets::EligibleSnapshot& values);

    // The processor's current values of every preset-eligible parameter, in host order.
    static std::unique_ptr<juce::XmlElement> createDocument (const OrvanePresets::PresetMetadata& metadata,
                                                             const juce::AudioProcessor& processor,
                                                             juce::AudioProcessorValueTreeState& state);

    // The text with the declaration, two-blank indentation and the usual attribute
    // wrap, each line ended by newLine ("\n" for factory documents, "\r\n" for files).
    static juce::String toText (const juce::XmlElement& document, const juce::String& newLine);
};
