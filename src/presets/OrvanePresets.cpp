#include "presets/OrvanePresets.h"

#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the well-formed UTF-8 sequence that starts at s[i], or 0. Over-long
// forms, surrogates, code points beyond U+10FFFF and truncated sequences are
// not well-formed: the framework's decoder would read some of them as markup.
size_t utf8SequenceLength (const char* text, size_t n, size_t i) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    const auto lead = s[i];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char secondMin = 0x80, secondMax = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        secondMin = lead == 0xe0 ? 0xa0 : 0x80; // over-long below U+0800
        secondMax = lead == 0xed ? 0x9f : 0xbf; // surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        secondMin = lead == 0xf0 ? 0x90 : 0x80; // over-long below U+10000
        secondMax = lead == 0xf4 ? 0x8f : 0xbf; // beyond U+10FFFF
    }
    else
        return 0;

    if (i + length > n || s[i + 1] < secondMin || s[i + 1] > secondMax)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((s[i + k] & 0xc0) != 0x80)
            return 0;
    return length;
}

bool isValidUtf8WithoutNul (const char* s, size_t n) noexcept
{
    for (size_t i = 0; i < n;)
    {
        if (s[i] == 0)
            return false;
        const auto length = utf8SequenceLength (s, n, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// UTF-16 code units after the byte-order mark; a NUL unit ends the text. A
// surrogate without its partner or a dangling odd byte makes the text invalid.
std::optional<juce::String> decodeUtf16 (const unsigned char* s, size_t n, bool bigEndian)
{
    auto unitAt = [s, bigEndian] (size_t i)
    { return bigEndian ? (juce::uint32) ((s[i] << 8) | s[i + 1]) : (juce::uint32) ((s[i + 1] << 8) | s[i]); };

    std::string utf8;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
    {
        auto c = unitAt (i);
        if (c == 0)
            break;

        if (c >= 0xdc00 && c <= 0xdfff)
            return std::nullopt;
        if (c >= 0xd800 && c <= 0xdbff)
        {
            if (i + 3 >= n)
                return std::nullopt;
            const auto low = unitAt (i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }

        appendUtf8 (utf8, c);
        if (utf8.size() > (size_t) OrvanePresets::kMaxDocumentBytes)
            return std::nullopt;
    }

    if (i + 1 == n)
        return std::nullopt;
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

// Depth of the deepest element below and including root, without recursion.
int elementDepth (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = juce::jmax (deepest, depth);
        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }
    return deepest;
}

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
// What the framework's number reader would make of a text's leading number.
// It keeps 18 significant digits and counts the integer digits beyond them as
// an exponent it writes with three digits, and it accumulates an exponent's
// digits in an int: a text with more than kMaxSafeExponentDigits significant
// exponent digits or more than kMaxSafeIntegerDigits integer digits is read
// here. Its decimal magnitude is then far outside the double range, and only
// its sign (and whether any digit is not zero) decides what it stands for.
struct NumberShape
{
    bool safeForFramework = true;
    bool negative = false;
    bool nonZeroDigit = false;
    juce::int64 decimalMagnitude = 0;
};

constexpr int kMaxSafeExponentDigits = 6;
constexpr juce::int64 kMaxSafeIntegerDigits = 1000;
constexpr juce::int64 kMagnitudeLimit = (juce::int64) 1 << 60;

juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept
{
    return juce::jlimit (-kMagnitudeLimit, kMagnitudeLimit, a + b); // both operands stay within the limit
}

NumberShape numberShapeOf (const juce::String& text)
{
    NumberShape shape;
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    shape.negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    // Significant integer digits, and zeros after the point before the first other digit.
    juce::int64 integerDigits = 0, leadingFractionZeros = 0;
    while (isDigit (*p))
    {
        if (p.getAndAdvance() != '0' || integerDigits > 0)
            integerDigits = juce::jmin (integerDigits + 1, kMagnitudeLimit);
    }
    shape.nonZeroDigit = integerDigits > 0;

    if (*p == '.')
    {
        ++p;
        while (isDigit (*p))
        {
            if (p.getAndAdvance() != '0')
                shape.nonZeroDigit = true;
            else if (! shape.nonZeroDigit)
                leadingFractionZeros = juce::jmin (leadingFractionZeros + 1, kMagnitudeLimit);
        }
    }

    juce::int64 exponent = 0;
    int exponentDigits = 0;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        while (isDigit (*p))
        {
            const auto digit = (juce::int64) (p.getAndAdvance() - '0');
            if (digit != 0 || exponentDigits > 0)
            {
                ++exponentDigits;
                exponent = exponent >= kMagnitudeLimit / 10 ? kMagnitudeLimit : exponent * 10 + digit;
            }
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    shape.safeForFramework = exponentDigits <= kMaxSafeExponentDigits && integerDigits <= kMaxSafeIntegerDigits;
    shape.decimalMagnitude = integerDigits > 0 ? saturatingAdd (integerDigits, exponent)
                                               : saturatingAdd (-leadingFractionZeros, exponent);
    return shape;
}
// A start tag from its '<' at i: quotes open only right after '=', and neither a
// quoted value nor the tag itself may hold another '<'. Each word outside the
// quotes counts as a name; there are never fewer than the parser keeps. Returns
// the position of the tag's '>' and whether the tag closes itself, or npos when
// the tag is not plain markup or brings too many names.
size_t scanStartTag (const char* s, size_t n, size_t i, std::unordered_set<std::string_view>& names, bool& selfClosing)
{
    char quote = 0;
    char previous = 0;
    char lastNonSpace = 0;
    size_t wordStart = std::string::npos;
    int words = 0;

    auto endWord = [&] (size_t end)
    {
        if (wordStart == std::string::npos)
            return true;
        names.insert (std::string_view (s + wordStart, end - wordStart));
        wordStart = std::string::npos;
        return ++words <= OrvanePresets::kMaxAttributesPerElement + 1
               && (int) names.size() <= OrvanePresets::kMaxDistinctNames;
    };

    for (size_t j = i + 1; j < n; ++j)
    {
        const auto ch = s[j];

        if (ch == '&')
        {
            if (! endWord (j))
                return std::string::npos;
            const auto next = skipCharacterReference (s, n, j);
            if (next == std::string::npos)
                return std::string::npos;
            j = next - 1;
            previous = lastNonSpace = ';';
            continue;
        }

        if (ch == '<')
            return std::string::npos;

        if (quote != 0)
        {
            if (ch == quote)
                quote = 0;
        }
        else if (isXmlSpace (ch) || ch == '=' || ch == '/' || ch == '>' || ch == '"' || ch == '\'')
        {
            if (! endWord (j))
                return std::string::npos;

            if (ch == '"' || ch == '\'')
            {
                if (lastNonSpace != '=')
                    return std::string::npos;
                quote = ch;
            }
            else if (ch == '>')
            {
                selfClosing = previous == '/';
                return j;
            }
        }
        else if (wordStart == std::string::npos)
        {
            wordStart = j;
        }

        previous = ch;
        if (! isXmlSpace (ch))
            lastNonSpace = ch;
    }

    return std::string::npos;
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

std::optional<juce::String> decodeUtf8Bytes (const void* data, size_t numBytes)
{
    const auto* s = static_cast<const char*> (data);
    // Past the size limit the length no longer matters.
    const auto length = s == nullptr ? 0 : ::strnlen (s, juce::jmin (numBytes, (size_t) kMaxDocumentBytes + 1));
    if (length > (size_t) kMaxDocumentBytes || ! isValidUtf8WithoutNul (s, length))
        return std::nullopt;
    return juce::String::fromUTF8 (s, (int) length);
}

std::optional<juce::String> decodeDocumentBytes (const void* data, size_t numBytes)
{
    const auto* s = static_cast<const unsigned char*> (data);
    if (s != nullptr && numBytes >= 2 && ((s[0] == 0xff && s[1] == 0xfe) || (s[0] == 0xfe && s[1] == 0xff)))
        return decodeUtf16 (s + 2, numBytes - 2, s[0] == 0xfe);
    if (s != nullptr && numBytes >= 3 && s[0] == 0xef && s[1] == 0xbb && s[2] == 0xbf)
        return decodeUtf8Bytes (s + 3, numBytes - 3);
    return decodeUtf8Bytes (s, numBytes);
}

bool isSafeToParse (const char* s, size_t n)
{
    if (s == nullptr || n == 0 || n > (size_t) kMaxDocumentBytes)
        return false;

    // Well-formed UTF-8 leaves every byte below 0x80 standing for itself, so
    // the markup scanned below is exactly the markup the parser will find.
    if (! isValidUtf8WithoutNul (s, n))
        return false;

    // The framework's parser resumes in odd places after an error, so the scan
    // accepts only plain markup: elements, quoted attribute values without '<',
    // text, character references, comments, CDATA sections and processing
    // instructions, but no declarations. Every '<' outside those is then an
    // element boundary for both readers, and the depth counted here is never
    // below the parser's. The parser loops forever on a processing instruction
    // inside an element that text follows, so only markup may follow one.
    size_t i = 0;
    if (startsWith (s, n, i, "\xef\xbb\xbf"))
        i += 3;

    int depth = 0;
    bool markupMustFollow = false;
    std::unordered_set<std::string_view> names;

    while (i < n)
    {
        const auto c = s[i];

        if (c != '<')
        {
            if (markupMustFollow && ! isXmlSpace (c))
                return false;

            if (c == '&')
            {
                i = skipCharacterReference (s, n, i);
                if (i == std::string::npos)
                    return false;
                continue;
            }

            ++i;
            continue;
        }

        if (startsWith (s, n, i, "<!--"))
        {
            i = skipPast (s, n, i + 4, "-->");
            if (i == std::string::npos)
                return false;
            continue;
        }

        if (startsWith (s, n, i, "<?"))
        {
            i = skipPast (s, n, i + 2, "?>");
            if (i == std::string::npos)
                return false;
            markupMustFollow = true;
            continue;
        }

        markupMustFollow = false;

        if (startsWith (s, n, i, "<![CDATA["))
        {
            if (depth == 0)
                return false;
            i = skipPast (s, n, i + 9, "]]>");
            if (i == std::string::npos)
                return false;
            continue;
        }

        // Document type and entity declarations, and anything else after "<!".
        if (i + 1 >= n || s[i + 1] == '!')
            return false;

        if (s[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            i = skipPast (s, n, i + 2, ">");
            if (i == std::string::npos)
                return false;
            continue;
        }

        // A start tag.
        bool selfClosing = false;
        const auto close = scanStartTag (s, n, i, names, selfClosing);
        if (close == std::string::npos)
            return false;

        if (! selfClosing && ++depth > kMaxElementDepth)
            return false;

        i = close + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // The parser stops at the first NUL, so that is where the screened text ends.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    if (! isSafeToParse (bytes, numBytes))
        return nullptr;

    // The parser reads a byte-order mark as text before the root, so it starts after one.
    const bool hasByteOrderMark = startsWith (bytes, numBytes, 0, "\xef\xbb\xbf");
    auto root = juce::XmlDocument::parse (hasByteOrderMark ? juce::String::fromUTF8 (bytes + 3, (int) numBytes - 3)
                                                           : text);
    if (root == nullptr || elementDepth (*root) > kMaxElementDepth)
        return nullptr;
    return root;
}

juce::String toStorableText (const juce::String& text)
{
    const auto* s = text.toRawUTF8();
    const auto n = std::strlen (s);

    size_t i = 0;
    int codePoints = 0;
    for (size_t length; i < n && codePoints < kMaxStoredTextLength && (length = utf8SequenceLength (s, n, i)) != 0;
         i += length)
        ++codePoints;
    if (i == n)
        return text;

    std::string out;
    out.reserve (n);
    i = 0;
    for (codePoints = 0; i < n && codePoints < kMaxStoredTextLength; ++codePoints)
    {
        if (const auto length = utf8SequenceLength (s, n, i))
        {
            out.append (s + i, length);
            i += length;
            continue;
        }

        // One replacement character for a broken sequence and the continuation bytes that trail it.
        appendUtf8 (out, 0xfffd);
        ++i;
        for (int k = 0; k < 3 && i < n && (s[i] & 0xc0) == 0x80; ++k)
            ++i;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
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

double readLeadingNumber (const juce::String& text)
{
    const auto shape = numberShapeOf (text);
    if (shape.safeForFramework)
        return text.getDoubleValue();

    const auto zero = shape.negative ? -0.0 : 0.0;
    if (! shape.nonZeroDigit)
        return zero;
    return shape.decimalMagnitude > 0 ? (shape.negative ? -1.0 : 1.0) * std::numeric_limits<double>::infinity() : zero;
}

bool isPlainNumberText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789+-.eE") && numberShapeOf (text).safeForFramework;
}

std::optional<double> readFiniteValue (const juce::String& text)
{
    const auto value = readLeadingNumber (text);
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
