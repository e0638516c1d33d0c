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
// tens of kilobytes at most, nest four levels deep and use about a dozen
// distinct names with a handful of attributes per element; anything far beyond
// that is refused before the framework's parser ever sees it. The parser keeps
// every distinct name in a sorted pool, so their number must stay small for
// parsing to stay linear in the size of the text.
constexpr int kMaxDocumentBytes = 1 << 20;
constexpr int kMaxElementDepth = 16;
constexpr int kMaxDistinctNames = 1024;
constexpr int kMaxAttributesPerElement = 256;

// Longest key or display name (in code points) an identity keeps.
constexpr int kMaxStoredTextLength = 1024;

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

// Outside bytes decoded once into text: UTF-8 (a leading byte-order mark
// skipped) or, after its byte-order mark, UTF-16 in either byte order. The text
// ends at the first NUL or at the end of the bytes. Nothing when the bytes are
// not valid in their encoding (over-long forms, surrogates, code points beyond
// U+10FFFF, truncated sequences) or the text exceeds kMaxDocumentBytes as UTF-8.
std::optional<juce::String> decodeDocumentBytes (const void* data, size_t numBytes);

// The same for bytes that can only be UTF-8 (the state block).
std::optional<juce::String> decodeUtf8Bytes (const void* data, size_t numBytes);

// True when the bytes are valid UTF-8 text without NUL, small enough, declare
// no DTD or entity, nest no deeper than kMaxElementDepth, stay within the name
// and attribute limits, use only well-formed character references and follow
// every processing instruction by markup. Only text that passes is handed to
// the framework's parser, which then sees exactly the markup screened here.
bool isSafeToParse (const char* utf8, size_t numBytes);

// Parses outside text; null when it is refused, does not parse or nests too deep.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// The text as the state writer can always write it back readably: every byte
// sequence that is not valid UTF-8 becomes U+FFFD, and the text is cut to
// kMaxStoredTextLength code points. Valid short text comes back unchanged.
juce::String toStorableText (const juce::String& text);

bool hasTag (const juce::XmlElement& element, const juce::String& tag);
juce::XmlElement* findFirstChild (const juce::XmlElement& parent, const juce::String& tag);

// The root carries "schemaVersion" whose leading integer is 1.
bool passesSchemaTest (const juce::XmlElement& root);

// The leading number of a text (white space and one sign skipped, "nan" and
// "inf" read as such, text without a number reads 0), as the framework reads
// it, but safe for texts of any length: the framework counts an exponent's
// digits in an int, which a long exponent overflows, so a text whose exponent
// or digit count lies far beyond the double range is read here instead, as the
// infinity or zero it stands for.
double readLeadingNumber (const juce::String& text);

// True for the text of a plain number that any reader, the framework's
// included, reads safely: digits, signs, a point and a short exponent only.
bool isPlainNumberText (const juce::String& text);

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
