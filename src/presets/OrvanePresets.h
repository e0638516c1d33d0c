#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>

namespace OrvanePresets
{
enum PresetOrigin : int
{
    none = 0,
    factory = 1,
    user = 2,
    custom = 3
};

const juce::String kRootTag { "TheOrvanePreset" };
const juce::String kMetadataTag { "Metadata" };
const juce::String kParametersTag { "Parameters" };
const juce::String kParamTag { "PARAM" };
const juce::String kFileExtension { ".tovpreset" };

// Preset documents and state blocks are outside input. Real ones are a few
// tens of kilobytes at most and nest four levels deep; anything far beyond that
// is refused before the framework's parser ever sees it.
constexpr int kMaxDocumentBytes = 1 << 20;
constexpr int kMaxElementDepth = 16;

struct PresetMetadata
{
    juce::String name;
    juce::String category;
    juce::String author;
    juce::String description;
    int schemaVersion = 1;
    juce::String pluginVersion { "1.0.4" };
};

using EligibleSnapshot = std::map<juce::String, float>;

// Identifiers of the processor's parameters in host order, without the bypass.
juce::StringArray getPresetEligibleParameterIDs (const juce::AudioProcessor& processor);

// Raw value of every preset-eligible parameter (all but the bypass), keyed by identifier.
EligibleSnapshot captureEligibleSnapshot (const juce::AudioProcessor& processor,
                                          juce::AudioProcessorValueTreeState& state);

std::optional<PresetMetadata> readMetadata (const juce::XmlElement& root);

//==============================================================================
// Shared reading rules for preset documents and state blocks.

// True when the text is small enough, declares no DTD or entity, nests no deeper
// than kMaxElementDepth and uses only well-formed character references. Only
// text that passes is handed to the framework's parser.
bool isSafeToParse (const char* utf8, size_t numBytes);

// Parses outside text; null when it is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

bool hasTag (const juce::XmlElement& element, const juce::String& tag);
juce::XmlElement* findFirstChild (const juce::XmlElement& parent, const juce::String& tag);

// The root carries "schemaVersion" whose leading integer is 1.
bool passesSchemaTest (const juce::XmlElement& root);

// The leading number of a value text, or nothing when it is not finite. Finite
// values beyond the float range are pulled to its ends, so narrowing never
// makes an infinity.
std::optional<double> readFiniteValue (const juce::String& text);

// PARAM children of a parameter list: identifier to value, a later entry for
// the same identifier replacing an earlier one. Entries without an identifier
// or value, or with a value that is not finite, are left out.
EligibleSnapshot readParamList (const juce::XmlElement& list);
} // namespace OrvanePresets

// True only while a whole parameter state is being replaced (message thread only).
extern bool g_isApplyingBulkState;

// Sets g_isApplyingBulkState for its lifetime, so that the flag is cleared on
// every way out of a bulk replace, exceptions included.
struct ScopedBulkStateApplication
{
    ScopedBulkStateApplication() noexcept { g_isApplyingBulkState = true; }
    ~ScopedBulkStateApplication() noexcept { g_isApplyingBulkState = false; }
    ScopedBulkStateApplication (const ScopedBulkStateApplication&) = delete;
    ScopedBulkStateApplication& operator= (const ScopedBulkStateApplication&) = delete;
};
