#include "presets/OrvanePresets.h"

#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <cstring>
#include <limits>

bool g_isApplyingBulkState = false;

namespace
{
bool startsWith (const char* s, size_t n, size_t i, const char* prefix) noexcept
{
    const auto len = std::strlen (prefix);
    return i + len <= n && std::memcmp (s + i, prefix, len) == 0;
}

// Position just past the first occurrence of terminator at or after i, or npos.
size_t skipPast (const char* s, size_t n, size_t i, const char* terminator) noexcept
{
    const auto len = std::strlen (terminator);
    for (; i + len <= n; ++i)
        if (std::memcmp (s + i, terminator, len) == 0)
            return i + len;
    return std::string::npos;
}

bool isAsciiDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isAsciiHexDigit (char c) noexcept { return isAsciiDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A reference starting at s[i] == '&' must be one of the five predefined names or
// a numeric reference to a valid character, closed by ';'. Everything else could
// lead the framework's entity code past the end of the text. Returns the position
// after the ';' or npos.
size_t skipCharacterReference (const char* s, size_t n, size_t i) noexcept
{
    size_t j = i + 1;

    if (j < n && s[j] == '#')
    {
        ++j;
        const bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
        if (hex)
            ++j;

        const auto digitsStart = j;
        const size_t maxDigits = hex ? 6 : 7;
        std::uint32_t code = 0;

        while (j < n && j - digitsStart < maxDigits && (hex ? isAsciiHexDigit (s[j]) : isAsciiDigit (s[j])))
        {
            const auto c = s[j];
            const auto digit = isAsciiDigit (c) ? (std::uint32_t) (c - '0') : (std::uint32_t) ((c | 0x20) - 'a' + 10);
            code = code * (hex ? 16u : 10u) + digit;
            ++j;
        }

        if (j == digitsStart || j >= n || s[j] != ';')
            return std::string::npos;
        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return std::string::npos;
        return j + 1;
    }

    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWith (s, n, j, name))
            return j + std::strlen (name);

    return std::string::npos;
}

// The leading decimal integer of a text: white space and one sign skipped,
// reading stops at the first non-digit, no digits read as 0.
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    while (p.isDigit())
    {
        value = juce::jmin (value * 10 + (juce::int64) (p.getAndAdvance() - '0'), (juce::int64) 1 << 40);
    }
    return negative ? -value : value;
}
} // namespace

namespace OrvanePresets
{
juce::StringArray getPresetEligibleParameterIDs (const juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID != OrvaneParamIDs::pluginBypass)
                ids.add (withId->paramID);
    return ids;
}

EligibleSnapshot captureEligibleSnapshot (const juce::AudioProcessor& processor,
                                          juce::AudioProcessorValueTreeState& state)
{
    EligibleSnapshot snapshot;
    for (const auto& id : getPresetEligibleParameterIDs (processor))
        if (auto* raw = state.getRawParameterValue (id))
            snapshot[id] = raw->load();
    return snapshot;
}

std::optional<PresetMetadata> readMetadata (const juce::XmlElement& root)
{
    if (! hasTag (root, kRootTag) || ! passesSchemaTest (root))
        return std::nullopt;

    auto* metadata = findFirstChild (root, kMetadataTag);
    if (metadata == nullptr)
        return std::nullopt;

    PresetMetadata result;
    result.name = metadata->getStringAttribute ("name");
    result.category = metadata->getStringAttribute ("category");
    result.author = metadata->getStringAttribute ("author");
    result.description = metadata->getStringAttribute ("description");
    result.schemaVersion = 1;
    result.pluginVersion = root.getStringAttribute ("pluginVersion");
    return result;
}

bool isSafeToParse (const char* s, size_t n)
{
    if (s == nullptr || n == 0 || n > (size_t) kMaxDocumentBytes)
        return false;

    // The framework's parser resumes in odd places after an error, so the scan
    // accepts only plain markup: an optional leading declaration, elements,
    // quoted attribute values without '<', text and character references. No
    // comments, CDATA, processing instructions or declarations. Every '<' is
    // then an element boundary for both readers, and the depth counted here is
    // never below the parser's.
    size_t i = 0;
    if (startsWith (s, n, i, "\xef\xbb\xbf"))
        i += 3;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    if (startsWith (s, n, i, "<?"))
    {
        i = skipPast (s, n, i + 2, "?>");
        if (i == std::string::npos)
            return false;
    }

    int depth = 0;

    while (i < n)
    {
        const auto c = s[i];

        if (c == '&')
        {
            i = skipCharacterReference (s, n, i);
            if (i == std::string::npos)
                return false;
            continue;
        }

        if (c != '<')
        {
            ++i;
            continue;
        }

        if (i + 1 >= n || s[i + 1] == '!' || s[i + 1] == '?')
            return false;

        if (s[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            i = skipPast (s, n, i + 2, ">");
            if (i == std::string::npos)
                return false;
            continue;
        }

        // A start tag: quotes open only right after '=', and neither a quoted
        // value nor the tag itself may hold another '<'.
        size_t j = i + 1;
        char quote = 0;
        char previous = 0;
        char lastNonSpace = 0;

        for (; j < n; ++j)
        {
            const auto ch = s[j];

            if (ch == '&')
            {
                const auto next = skipCharacterReference (s, n, j);
                if (next == std::string::npos)
                    return false;
                j = next - 1;
                previous = lastNonSpace = ';';
                continue;
            }

            if (ch == '<')
                return false;

            if (quote != 0)
            {
                if (ch == quote)
                    quote = 0;
            }
            else if (ch == '"' || ch == '\'')
            {
                if (lastNonSpace != '=')
                    return false;
                quote = ch;
            }
            else if (ch == '>')
            {
                break;
            }

            previous = ch;
            if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                lastNonSpace = ch;
        }

        if (j >= n)
            return false;

        if (previous != '/' && ++depth > kMaxElementDepth)
            return false;

        i = j + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    if (! isSafeToParse (text.toRawUTF8(), numBytes))
        return nullptr;
    return juce::XmlDocument::parse (text);
}

bool hasTag (const juce::XmlElement& element, const juce::String& tag)
{
    // The framework's own tag test asserts on a case mismatch; documents may
    // legitimately differ in case, so compare here.
    return element.getTagName().equalsIgnoreCase (tag);
}

juce::XmlElement* findFirstChild (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (hasTag (*child, tag))
            return child;
    return nullptr;
}

bool passesSchemaTest (const juce::XmlElement& root)
{
    return root.hasAttribute ("schemaVersion") && leadingInteger (root.getStringAttribute ("schemaVersion")) == 1;
}

std::optional<double> readFiniteValue (const juce::String& text)
{
    const auto value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;

    constexpr auto floatMax = (double) std::numeric_limits<float>::max();
    return juce::jlimit (-floatMax, floatMax, value);
}

EligibleSnapshot readParamList (const juce::XmlElement& list)
{
    EligibleSnapshot values;
    for (auto* child : list.getChildIterator())
    {
        if (! hasTag (*child, kParamTag) || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;
        if (auto value = readFiniteValue (child->getStringAttribute ("value")))
            values[child->getStringAttribute ("id")] = (float) *value;
    }
    return values;
}
} // namespace OrvanePresets
