/*
 * Turns preset metadata and parameter values into an XML tree, and that tree into text. One
 * createDocument overload gathers identifiers and values from a live processor and passes them to
 * the other, which builds the elements.
 */
#include "presets/PresetDocumentWriter.h"

std::unique_ptr<juce::XmlElement> PresetDocumentWriter::createDocument (const OrvanePresets::PresetMetadata& metadata,
                                                                        const juce::StringArray& ids,
                                                                        const OrvanePresets::EligibleSnapshot& values)
{
    using namespace OrvanePresets;

    auto root = std::make_unique<juce::XmlElement> (kRootTag);
    root->setAttribute ("schemaVersion", metadata.schemaVersion);
    root->setAttribute ("pluginVersion", metadata.pluginVersion);

    // The root owns its children; these raw pointers only serve to fill them in.
    auto* meta = root->createNewChildElement (kMetadataTag);
    meta->setAttribute ("name", metadata.name);
    meta->setAttribute ("category", metadata.category);
    meta->setAttribute ("author", metadata.author);
    if (metadata.description.isNotEmpty())
        meta->setAttribute ("description", metadata.description);

    auto* parameters = root->createNewChildElement (kParametersTag);
    // The list decides order and content, not the map: with ids a, b, c and values for a, c, d,
    // the document holds a then c. An identifier listed twice would be written twice.
    for (const auto& id : ids)
    {
        const auto found = values.find (id);
        if (found == values.end())
            continue;
        auto* param = parameters->createNewChildElement (kParamTag);
        param->setAttribute ("id", id);
        param->setAttribute ("value", (double) found->second);
    }
    return root;
}

std::unique_ptr<juce::XmlElement> PresetDocumentWriter::createDocument (const OrvanePresets::PresetMetadata& metadata,
                                                                        const juce::AudioProcessor& processor,
                                                                        juce::AudioProcessorValueTreeState& state)
{
    return createDocument (metadata, OrvanePresets::getPresetEligibleParameterIDs (processor),
                           OrvanePresets::captureEligibleSnapshot (processor, state));
}

juce::String PresetDocumentWriter::toText (const juce::XmlElement& document, const juce::String& newLine)
{
    juce::XmlElement::TextFormat format;
    // The format keeps only a pointer into newLine's text, so newLine must outlive it, as it does
    // within this call.
    format.newLineChars = newLine.toRawUTF8();
    return document.toString (format);
}
