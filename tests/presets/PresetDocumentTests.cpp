/*
 * Exercises how preset text travels from raw bytes to an applied state: bytes are decoded, the
 * text is screened, then parsed, and metadata and numbers are read from the tree. The early tests
 * call one stage at a time with tables of inputs and expected outcomes. The crafted-document test
 * then sends the same kinds of input through the user folder, direct preset loading and state
 * restore, and compares a fingerprint of the processor before and after. The last tests run the
 * built-in registry's documents through the same parser and compare the Init document with the
 * processor's real defaults.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace PresetTestSupport;

namespace
{
// Goes straight to the framework's parser without the preset screen, so it suits only the small
// literals written in these tests. It yields null for malformed text, which is why callers check
// or dereference it knowing the literal is well formed.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text) { return juce::XmlDocument::parse (text); }
} // namespace

// Only the integer at the front of the attribute decides, so "1.7" and "  1" both read as 1 and
// pass, while "v1" has no leading integer and fails. The attribute name itself is matched with its
// case, so "SchemaVersion" counts as missing.
TEST (PresetDocument, SchemaTestReadsTheLeadingInteger)
{
    struct Case
    {
        const char* attributes;
        bool passes;
    };
    const Case cases[] = {
        { "schemaVersion=\"1\"", true },   { "schemaVersion=\"01\"", true },
        { "schemaVersion=\"1.7\"", true }, { "schemaVersion=\"  1\"", true },
        { "schemaVersion=\"+1\"", true },  { "", false },
        { "schemaVersion=\"\"", false },   { "schemaVersion=\"2\"", false },
        { "schemaVersion=\"v1\"", false }, { "schemaVersion=\"-1\"", false },
        { "SchemaVersion=\"1\"", false },  { "schemaVersion=\"10000000000000000000001\"", false },
    };
    for (const auto& c : cases)
    {
        auto root = parse ("<TheOrvanePreset " + juce::String (c.attributes) + "/>");
        // An assertion rather than an expectation, because the next line dereferences the root.
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (OrvanePresets::passesSchemaTest (*root), c.passes) << c.attributes;
    }
}

TEST (PresetDocument, MetadataReaderFollowsTheLenientRules)
{
    // The root tag is all lower case and the two metadata elements differ in case, so this covers
    // case-blind tag matching and also that the first match wins over "second". The reference
    // &#8212; is U+2014, which the parser must deliver as the bytes e2 80 94.
    auto full = parse ("<theorvanepreset schemaVersion=\"1\" pluginVersion=\"1.0.0\">"
                       "<metadata name=\"N&#8212;1\" category=\"Mix &amp; Master\" author=\"A\" description=\"D\"/>"
                       "<Metadata name=\"second\"/></theorvanepreset>");
    auto metadata = OrvanePresets::readMetadata (*full);
    ASSERT_TRUE (metadata.has_value());
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, \x94 and 1 would be read as the single escape \x941.
    EXPECT_EQ (metadata->name, juce::String::fromUTF8 ("N\xe2\x80\x94"
                                                       "1"));
    EXPECT_EQ (metadata->category, "Mix & Master");
    EXPECT_EQ (metadata->author, "A");
    EXPECT_EQ (metadata->description, "D");
    EXPECT_EQ (metadata->pluginVersion, "1.0.0");

    // An empty Metadata element is still a valid preset: the result has a value and its missing
    // attributes come back as empty strings.
    auto bare = OrvanePresets::readMetadata (
        *parse ("<TheOrvanePreset schemaVersion=\"1.5\"><Metadata/></TheOrvanePreset>"));
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->name.isEmpty() && bare->category.isEmpty() && bare->author.isEmpty());
    EXPECT_TRUE (bare->pluginVersion.isEmpty());
    // A default-constructed record carries a version, yet the bare document above gives an empty
    // one. The reader must therefore overwrite this default even when the attribute is absent, not
    // leave it standing.
    EXPECT_EQ (OrvanePresets::PresetMetadata().pluginVersion, "1.0.4");

    // Each text breaks one condition for metadata: no Metadata child, a schema version other than
    // 1, and a different root tag.
    for (auto* text : { "<TheOrvanePreset schemaVersion=\"1\"><Parameters/></TheOrvanePreset>",
                        "<TheOrvanePreset schemaVersion=\"2\"><Metadata/></TheOrvanePreset>",
                        "<Preset schemaVersion=\"1\"><Metadata/></Preset>" })
        EXPECT_FALSE (OrvanePresets::readMetadata (*parse (text)).has_value()) << text;
}

// Pins the number of eligible parameters and both ends of their order, so adding, removing or
// reordering parameters shows up here. The bypass parameter must stay out of the list and out of
// the snapshot, otherwise presets would carry it.
TEST (PresetDocument, EligibleIdentifiersAndSnapshotOrder)
{
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (p);
    // Asserted before the indexing below; with 291 entries the last valid index is 290.
    ASSERT_EQ (ids.size(), 291);
    EXPECT_EQ (ids[0], "focusHz");
    EXPECT_EQ (ids[290], "globalMotionIntensityPercent");
    EXPECT_FALSE (ids.contains (OrvaneParamIDs::pluginBypass));

    const auto snapshot = OrvanePresets::captureEligibleSnapshot (p, p.apvts);
    EXPECT_EQ (snapshot.size(), 291u);
    EXPECT_EQ (snapshot.begin()->first, "driftAmount"); // identifier order, not host order
    EXPECT_EQ (snapshot.count (OrvaneParamIDs::pluginBypass), 0u);
}

// Text without a number reads as 0 and trailing letters are ignored. A value that is finite as a
// double but too large for a float is clamped, so 1e300 becomes the largest float. 1e400 overflows
// even a double, becomes infinity and is refused along with nan and inf.
TEST (PresetDocument, ValuesAreReadFiniteAndWithinFloatRange)
{
    EXPECT_EQ (*OrvanePresets::readFiniteValue ("0.5"), 0.5);
    EXPECT_EQ (*OrvanePresets::readFiniteValue ("abc"), 0.0);
    EXPECT_EQ (*OrvanePresets::readFiniteValue ("12abc"), 12.0);
    EXPECT_EQ (*OrvanePresets::readFiniteValue ("1e300"), (double) std::numeric_limits<float>::max());
    EXPECT_EQ (*OrvanePresets::readFiniteValue ("-1e300"), -(double) std::numeric_limits<float>::max());
    for (auto* text : { "nan", "NaN", "inf", "-inf", "1e400" })
        EXPECT_FALSE (OrvanePresets::readFiniteValue (text).has_value()) << text;
}

// Exponents and digit runs far beyond the double range are read as the infinity
// or zero they stand for, like any other out-of-range number (the framework's
// own reader would overflow counting them); ordinary texts read as it reads them.
TEST (PresetDocument, NumbersOfAnyLengthAreReadSafely)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Builds a 1 followed by count - 1 zeros, so digits (5000) is 10 to the power 4999: far above
    // the double range with no exponent written at all.
    const auto digits = [] (int count) { return "1" + juce::String::repeatedString ("0", count - 1); };
    struct Case
    {
        juce::String text;
        double expected;
    };
    // Several exponents sit on 32-bit edges: 2147483648 is one more than a signed int holds, and
    // 4294967296 would wrap to 0, turning -2.5e-4294967296 into -2.5 instead of negative zero. A
    // zero mantissa stays zero whatever the exponent, and digits (5000) with e-99999999 must weigh
    // both parts before settling on 0.
    const Case huge[] = {
        { "1e99999999999", inf },      { " -1e99999999999", -inf },
        { "1E+2147483648", inf },      { "1e-99999999999", 0.0 },
        { "-2.5e-4294967296", -0.0 },  { "0e99999999999", 0.0 },
        { "0.0001e99999999999", inf }, { "1e" + juce::String::repeatedString ("9", 100000), inf },
        { digits (5000), inf },        { digits (5000) + "e-99999999", 0.0 },
    };
    for (const auto& c : huge)
    {
        // Equality alone treats -0.0 and 0.0 as the same, so the sign bit is compared as well.
        // Underflow to zero still yields a usable value, whereas infinity makes readFiniteValue
        // return nothing. Failure messages are cut to 40 characters because one text has 100,000
        // exponent digits.
        const auto value = OrvanePresets::readLeadingNumber (c.text);
        EXPECT_EQ (value, c.expected) << c.text.substring (0, 40);
        EXPECT_EQ (std::signbit (value), std::signbit (c.expected)) << c.text.substring (0, 40);
        EXPECT_FALSE (OrvanePresets::isPlainNumberText (c.text)) << c.text.substring (0, 40);
        EXPECT_EQ (OrvanePresets::readFiniteValue (c.text).has_value(), std::isfinite (c.expected));
    }

    for (const auto& text :
         juce::StringArray { "0.5", "-3.25e2", "1e300", "1e-320", "12abc", "  7", "+.5e+1", "1e000000000000003", "nan",
                             "0." + juce::String::repeatedString ("0", 5000) + "1" })
    {
        // Here the framework's reader is the reference, including a denormal (1e-320), an exponent
        // padded with zeros and a fraction with 5000 zeros that underflows. NaN never equals
        // itself, so two NaN results need their own check to count as agreement.
        const auto value = OrvanePresets::readLeadingNumber (text);
        const auto framework = text.getDoubleValue();
        EXPECT_TRUE (value == framework || (std::isnan (value) && std::isnan (framework))) << text.substring (0, 40);
    }
    EXPECT_TRUE (OrvanePresets::isPlainNumberText ("-3.25e+2"));
    EXPECT_FALSE (OrvanePresets::isPlainNumberText ("12abc"));
}

// Accepted and refused texts are mostly paired around a rule: 16 nested elements pass and 17 do
// not, '>' is allowed inside quotes and '<' is not. When changing the screen, keep both sides of a
// pair, since the accepted side shows that ordinary documents still get through.
TEST (PresetDocument, OutsideTextIsScreenedBeforeParsing)
{
    struct Case
    {
        // A std::string rather than a C string, because a case may hold a NUL in the middle and
        // its length must survive.
        std::string text;
        bool accepted;
        const char* what;
    };
    auto repeated = [] (const std::string& piece, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The enclosing r is a name too, so count elements produce count + 1 distinct names. That is
    // why the limit is reached with kMaxDistinctNames - 1 and exceeded with kMaxDistinctNames.
    auto distinctElements = [] (int count)
    {
        std::string text ("<r>");
        for (int i = 0; i < count; ++i)
            text += "<e" + std::to_string (i) + "/>";
        return text + "</r>";
    };
    // Names cycle through a0 to a7, so an element with thousands of attributes would still use
    // only nine distinct names, counting r. This keeps the name limit out of play and lets the
    // attribute limit alone decide; repeated attribute names are not a reason for refusal here.
    auto attributes = [] (int count)
    {
        std::string text ("<r");
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i % 8) + "=\"\"";
        return text + "/>";
    };

    // Some literals are split after an escape because the next letter is a hex digit: the b of
    // "b/>" would otherwise be absorbed into \xbc. The over-long forms decode by plain bit
    // arithmetic to markup, for example c0 bc gives 0x3c, which is '<'. The NUL case passes its
    // length of 8 explicitly, since a plain literal would end at the NUL.
    const Case cases[] = {
        { "\xef\xbb\xbf <?xml version=\"1.0\"?>\n<a x=\"&amp;&quot;&lt;&gt;&apos;&#8212;&#x1F600;\" y = 'q'><b>t &amp; "
          "u\xe2\x80\x94</b></a>",
          true, "plain document with every legal reference and a raw em dash" },
        { "<a x='>' y=\"/>\"/>", true, "angle brackets and slashes inside quotes" },
        { "<!-- c --><a><!-- note -->t<!-- <b><b> --></a>", true, "comments, with markup inside" },
        { "<a><![CDATA[x <b><b> & ]] -->]]></a>", true, "CDATA, with markup inside" },
        { "<![CDATA[x]]><a/>", false, "CDATA before the root" },
        { "<?xml version=\"1.0\"?><?style x?>\n<a><?pi <n><n> ?>\n<!-- c --><b/><?pi?></a><?end?>", true,
          "processing instructions followed by markup" },
        { "<a><?pi?>text</a>", false, "processing instruction followed by text (the parser never returns)" },
        { "<a><?pi?> <!-- c --> &amp;</a>", false, "processing instruction, comment, then a reference" },
        { "<a \"<n>\"/>", false, "quote that does not follow '='" },
        { "<a x=\"<n>\"/>", false, "'<' inside a quoted value" },
        { "<a x=y <n>", false, "'<' inside a tag" },
        { "<a <!-- c --> x=\"1\"/>", false, "comment inside a tag" },
        { repeated ("<e>", 16) + repeated ("</e>", 16), true, "nesting at the limit" },
        { repeated ("<e>", 17) + repeated ("</e>", 17), false, "nesting beyond the limit" },
        { repeated ("<e>", 30000), false, "stack-deep nesting" },
        { repeated ("<e/>", 100000), true, "many siblings are not depth" },
        { distinctElements (OrvanePresets::kMaxDistinctNames - 1), true, "distinct names at the limit" },
        { distinctElements (OrvanePresets::kMaxDistinctNames), false, "distinct names beyond the limit" },
        { attributes (OrvanePresets::kMaxAttributesPerElement), true, "attributes at the limit" },
        { attributes (OrvanePresets::kMaxAttributesPerElement + 1), false, "attributes beyond the limit" },
        { "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false, "internal entity" },
        { "<!doctype a><a/>", false, "doctype in lower case" },
        { "<a><!ENTITY x \"y\"></a>", false, "entity declaration inside an element" },
        { "<a>&foo;</a>", false, "unknown named reference" },
        { "<a x=\"&#x", false, "unterminated hex reference at the end" },
        { "<a>&#12", false, "unterminated decimal reference at the end" },
        { "<a>&#0;</a>", false, "reference to NUL" },
        { "<a>&#xD800;</a>", false, "reference to a surrogate" },
        { "<a>&#x110000;</a>", false, "reference beyond Unicode" },
        { "<a>&#99999999;</a>", false, "overlong decimal reference" },
        { "<a", false, "unterminated tag" },
        { "<a><!-- never closed", false, "unterminated comment" },
        { "<a><![CDATA[ never closed", false, "unterminated CDATA" },
        { "<a><?pi never closed", false, "unterminated processing instruction" },
        { "", false, "empty text" },
        // Text that is not well-formed UTF-8: the framework's decoder reads
        // the first four as markup the bytes do not show.
        { "<a>\xc0\xbc"
          "b/></a>",
          false, "over-long '<'" },
        { "<a>\xe0\x80\xa6"
          "amp;</a>",
          false, "three-byte over-long '&'" },
        { "<a>\xf0\x80\x80\xbc"
          "b/></a>",
          false, "four-byte over-long '<'" },
        { "<\xc0\xa1"
          "DOCTYPE a><a/>",
          false, "over-long '!'" },
        { "<a>\xed\xa0\x80</a>", false, "encoded surrogate" },
        { "<a>\xf4\x90\x80\x80</a>", false, "code point beyond U+10FFFF" },
        { "<a>\xe2\x82</a>", false, "truncated sequence" },
        { "<a>\x80</a>", false, "stray continuation byte" },
        { std::string ("<a>\0</a>", 8), false, "NUL" },
    };
    // The length is passed along with the pointer, so the screen sees bytes after an embedded NUL.
    for (const auto& c : cases)
        EXPECT_EQ (OrvanePresets::isSafeToParse (c.text.data(), c.text.size()), c.accepted) << c.what;

    // The size limit counts bytes of the encoded text.
    const auto filler = std::string ((size_t) OrvanePresets::kMaxDocumentBytes - 7, 'x');
    const auto atLimit = "<a>" + filler + "</a>";
    EXPECT_TRUE (OrvanePresets::isSafeToParse (atLimit.data(), atLimit.size()));
    const auto overLimit = "<a>x" + filler + "</a>";
    EXPECT_FALSE (OrvanePresets::isSafeToParse (overLimit.data(), overLimit.size()));

    // The nested-entity document that hangs the framework's parser comes back at once.
    const juce::String bomb ("<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]><r>&a;</r>");
    EXPECT_EQ (OrvanePresets::parseUntrustedXml (bomb), nullptr);

    // Text that passes is parsed exactly as screened: up to a NUL, after a byte-order mark.
    auto root = OrvanePresets::parseUntrustedXml (juce::String::fromUTF8 ("\xef\xbb\xbf<a><b/></a>"));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "a");
    // sizeof counts the literal's terminator, so subtracting 1 leaves the inner NUL and the
    // unclosed elements after it within the given length. Parsing succeeds only if that tail is
    // ignored.
    const char withNul[] = "<a/>\0<b><b>";
    EXPECT_NE (OrvanePresets::parseUntrustedXml (juce::String::fromUTF8 (withNul, (int) sizeof (withNul) - 1)),
               nullptr);
}

// Covers the step before screening, where bytes become text. A byte-order mark selects UTF-16 and
// its byte order; without one the bytes are UTF-8. Malformed input is refused as a whole, not
// repaired, and text stops at the first NUL.
TEST (PresetDocument, OutsideBytesAreDecodedOnceAndStrictly)
{
    // Writes each 16-bit unit as two bytes, high byte first for big-endian. Units are copied as
    // they are, which lets the cases include half of a surrogate pair; U+1F600, for instance, is
    // the pair d83d de00.
    auto utf16 = [] (const std::u16string& text, bool bigEndian, bool withMark)
    {
        std::string bytes = withMark ? (bigEndian ? "\xfe\xff" : "\xff\xfe") : "";
        for (auto unit : text)
        {
            const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };

    struct Case
    {
        std::string bytes;
        const char* expectedUtf8; // nullptr: refused
        const char* what;
    };
    // A NUL unit ends the text before what follows is judged: the case with "\0\0<b>" has an odd
    // byte count and still passes, while a lone extra '<' without a NUL is refused. Unmarked
    // little-endian text begins 3c 00, so read as UTF-8 it stops after "<".
    const Case cases[] = {
        { "<a>\xe2\x80\x94</a>", "<a>\xe2\x80\x94</a>", "UTF-8" },
        { "\xef\xbb\xbf<a/>", "<a/>", "UTF-8 after its byte-order mark" },
        { std::string ("<a/>\0<b>", 8), "<a/>", "text ends at NUL" },
        { utf16 (u"<a>\u2014\U0001F600</a>", false, true), "<a>\xe2\x80\x94\xf0\x9f\x98\x80</a>",
          "UTF-16 little-endian with a pair" },
        { utf16 (u"<a>\U0001F600</a>", true, true), "<a>\xf0\x9f\x98\x80</a>", "UTF-16 big-endian" },
        { utf16 (u"<a/>", false, true) + std::string ("\0\0<b>", 5), "<a/>", "UTF-16 ends at a NUL unit" },
        { utf16 (u"<a>\xd83d</a>", false, true), nullptr, "UTF-16 lone high surrogate" },
        { utf16 (u"<a>\xde00</a>", true, true), nullptr, "UTF-16 lone low surrogate" },
        { utf16 (u"<a/>", false, true) + "<", nullptr, "UTF-16 with an odd byte left" },
        { utf16 (u"<a/>", false, false), "<", "UTF-16 without a mark reads as UTF-8 up to its first NUL" },
        { "<a>\xc0\xbc</a>", nullptr, "over-long" },
        { "<a>\xed\xb0\x80</a>", nullptr, "encoded surrogate" },
        { "<a>\xed\xa0\xbd\xed\xb8\x80</a>", nullptr, "encoded surrogate pair" },
        { "<a>\xf5\x80\x80\x80</a>", nullptr, "beyond U+10FFFF" },
        { "<a>\xe2\x82", nullptr, "truncated at the end" },
        { "<a>\xff</a>", nullptr, "byte that never occurs" },
    };
    for (const auto& c : cases)
    {
        const auto text = OrvanePresets::decodeDocumentBytes (c.bytes.data(), c.bytes.size());
        // Checks presence first and stops the test on a mismatch, so the comparison below never
        // builds a string from a null expectation.
        ASSERT_EQ (text.has_value(), c.expectedUtf8 != nullptr) << c.what;
        if (text)
        {
            EXPECT_EQ (text->toStdString(), c.expectedUtf8) << c.what;
        }
    }

    // The mark ff fe is not valid UTF-8, so the UTF-8 decoder must refuse bytes that
    // decodeDocumentBytes would accept as UTF-16.
    const auto marked = utf16 (u"<a/>", false, true);
    EXPECT_FALSE (OrvanePresets::decodeUtf8Bytes (marked.data(), marked.size())) << "a state block is UTF-8 only";
    // Plain ASCII, valid in every other respect, so only its length, one byte over the limit, can
    // cause the refusal.
    const std::string huge ((size_t) OrvanePresets::kMaxDocumentBytes + 1, 'x');
    EXPECT_FALSE (OrvanePresets::decodeDocumentBytes (huge.data(), huge.size()));
}

// Unlike the decoder, this path repairs: text that is already well formed comes back unchanged,
// markup characters and line ends included, and malformed parts become U+FFFD, the bytes ef bf bd.
TEST (PresetDocument, StorableTextReplacesWhatCannotBeWritten)
{
    const auto valid = juce::String::fromUTF8 ("Pad \xe2\x80\x94 \xf0\x9f\x98\x80 & <\"'>\r\n\t");
    EXPECT_EQ (OrvanePresets::toStorableText (valid), valid);

    struct Case
    {
        const char* bytes;
        const char* expected;
    };
    // The number of replacements matters as well as their presence. Two encoded surrogates give
    // two marks, while an out-of-range four-byte sequence, a truncated one and a run of two stray
    // continuation bytes give one mark each.
    const Case cases[] = {
        { "a\xed\xa0\xbd\xed\xb8\x80z", "a\xef\xbf\xbd\xef\xbf\xbdz" }, // a pair of encoded surrogates
        { "a\xf4\x90\x80\x80z", "a\xef\xbf\xbdz" },
        { "a\xc0\xbcz", "a\xef\xbf\xbdz" },
        { "a\xe2\x82z", "a\xef\xbf\xbdz" },
        { "a\x80\x80z", "a\xef\xbf\xbdz" }, // stray continuation bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ (OrvanePresets::toStorableText (juce::String::fromUTF8 (c.bytes)).toStdString(), c.expected)
            << c.bytes;

    // The character used takes two bytes in UTF-8, so the test tells a limit counted in characters
    // from one counted in bytes. The expected value is cut by characters.
    const auto longText = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 5000);
    EXPECT_EQ (OrvanePresets::toStorableText (longText), longText.substring (0, OrvanePresets::kMaxStoredTextLength));
}

namespace
{
// The order is relied on: encode returns early for values below utf16LittleEndian, so another
// byte-wise encoding has to be placed before it. The over-long kinds affect only characters marked
// with a backslash.
enum class Encoding
{
    utf8,
    overLong2,
    overLong3,
    overLong4,
    utf16LittleEndian,
    utf16BigEndian,
    utf16WithoutMark
};

// Each character after a backslash in the marked text is one a screen of the
// raw bytes must not miss; the over-long encodings hide exactly those.
std::string encode (const std::string& marked, Encoding encoding)
{
    std::string text;
    for (size_t i = 0; i < marked.size(); ++i)
    {
        // A backslash at the very end has nothing to mark and is copied as an ordinary character.
        const bool hidden = marked[i] == '\\' && i + 1 < marked.size();
        const auto c = (unsigned char) (hidden ? marked[++i] : marked[i]);
        // Splits a 7-bit character over two continuation bytes. For '<', 0x3c, high is 0x80 and
        // low is 0xbc, so the three forms are c0 bc, e0 80 bc and f0 80 80 bc. The unsigned type
        // keeps the shift from spreading a sign bit.
        const auto high = (char) (0x80 | (c >> 6)), low = (char) (0x80 | (c & 0x3f));

        if (hidden && encoding == Encoding::overLong2)
            text += { (char) (0xc0 | (c >> 6)), low };
        else if (hidden && encoding == Encoding::overLong3)
            text += { '\xe0', high, low };
        else if (hidden && encoding == Encoding::overLong4)
            text += { '\xf0', '\x80', high, low };
        else
            text += (char) c;
    }

    if (encoding < Encoding::utf16LittleEndian)
        return text;

    // Unmarked UTF-16 is written little-endian. Each byte is simply widened with a zero byte,
    // which is correct UTF-16 only for ASCII text; the braces build a two-character string, so the
    // zero is kept.
    const bool bigEndian = encoding == Encoding::utf16BigEndian;
    std::string bytes = encoding == Encoding::utf16WithoutMark ? "" : bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (auto c : text)
        bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
    return bytes;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A document that is a preset or a state block depending on its root tag.
std::string document (const std::string& root, const std::string& beforeRoot, const std::string& name,
                      const std::string& inside)
{
    // Carries what both roles need: identity attributes for a state block, and Metadata and
    // Parameters for a preset. Its spread value of 3 differs from the 2 loaded into the processor
    // under test, so a document wrongly applied has something to change.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + beforeRoot + "<" + root
           + " schemaVersion=\"1\" currentPresetOrigin=\"custom\" currentPresetDisplayName=\"" + name
           + "\">\n<Metadata name=\"" + name
           + "\" category=\"Motion\"/>\n<Parameters><PARAM id=\"spread\" value=\"3\"/></Parameters>\n" + inside + "</"
           + root + ">\n";
}
} // namespace

// Takes each crafted document through five routes: listing the user folder, reading the file,
// loading the text as a preset, restoring it as a state block, and restoring a normal block that
// names the file. The processor must come out of every refusal unchanged.
TEST (PresetDocument, CraftedDocumentsAreRefusedAtEveryDoor)
{
    ScopedUserFolder folder;
    const juce::String fileName ("crafted.tovpreset");

    struct Case
    {
        std::string preset;
        std::string state;
        bool dangerousHoweverDecoded; // also refused after the framework's own lenient decoding
        std::string what;
    };
    std::vector<Case> cases;

    const std::pair<Encoding, const char*> encodings[] = {
        { Encoding::utf8, "UTF-8" },
        { Encoding::overLong2, "two-byte over-long" },
        { Encoding::overLong3, "three-byte over-long" },
        { Encoding::overLong4, "four-byte over-long" },
        { Encoding::utf16LittleEndian, "UTF-16 little-endian" },
        { Encoding::utf16BigEndian, "UTF-16 big-endian" },
        { Encoding::utf16WithoutMark, "UTF-16 without a mark" },
    };
    // Adds two cases per encoding, deep nesting and an entity declaration, each in a preset and a
    // state form. The backslashes in the marked text sit before the characters that the over-long
    // encodings disguise.
    for (const auto& [encoding, encodingName] : encodings)
    {
        // Deep enough to overflow the stack of the framework's recursive parser.
        auto deep = [] (const std::string& root)
        { return document (root, "", "Deep", repeated ("\\<n>", 30000) + repeated ("\\</n>", 30000)); };
        auto entity = [] (const std::string& root)
        { return document (root, "\\<\\!DOCTYPE " + root + " [\\<\\!ENTITY e \"Evil\">]>\n", "\\&e;", ""); };

        cases.push_back ({ encode (deep ("TheOrvanePreset"), encoding), encode (deep ("PARAMETERS"), encoding), true,
                           std::string ("deep nesting, ") + encodingName });
        cases.push_back ({ encode (entity ("TheOrvanePreset"), encoding), encode (entity ("PARAMETERS"), encoding),
                           true, std::string ("entity declaration, ") + encodingName });
    }

    // Otherwise harmless documents whose names are not well-formed UTF-8.
    for (const auto& [bytes, what] :
         std::vector<std::pair<std::string, std::string>> { { "\xed\xa0\x80", "encoded surrogate" },
                                                            { "\xed\xa0\xbd\xed\xb8\x80", "encoded surrogate pair" },
                                                            { "\xf4\x90\x80\x80", "code point beyond U+10FFFF" },
                                                            { "\xe2\x82", "truncated sequence" },
                                                            { "\xc0\xbc", "over-long '<' in a name" },
                                                            { "\x80", "stray continuation byte" } })
        cases.push_back ({ document ("TheOrvanePreset", "", "N" + bytes, ""),
                           document ("PARAMETERS", "", "N" + bytes, ""), false, what });

    // Starts from a loaded preset plus one edit, so the fingerprint records a state that a partly
    // applied or reset document would disturb. A return of 0 from loadPreset means applied; the
    // refusals below expect 1.
    TheOrvaneAudioProcessor p;
    ASSERT_EQ (p.getPresetManager().loadPreset (makeDocument ({ { "spread", "2" } }), OrvanePresets::custom, {}, {}),
               0);
    edit (p, "stage1_gainDb", 2.0f);
    const auto before = fingerprint (p);

    // A normal block whose identity names the crafted file.
    TheOrvaneAudioProcessor other;
    // The block itself is well formed and only points at the file, so what happens on restore
    // depends on whether that file can be read at the time.
    auto namingXml = stateXml (other);
    namingXml->setAttribute ("currentPresetOrigin", "user");
    namingXml->setAttribute ("currentPresetKey", fileName);
    const auto namingBlock = blockFromXml (*namingXml);

    for (const auto& c : cases)
    {
        // Every case overwrites the same file name, so the naming block prepared above refers to
        // the current case each time.
        const auto file = folder.writeBytes (fileName, c.preset);
        EXPECT_TRUE (UserPresetStore::listUserPresets().isEmpty()) << c.what;
        EXPECT_FALSE (UserPresetStore::readPresetXml (file).has_value()) << c.what;

        // The first text is the bytes taken as UTF-8. The second lets the framework pick the
        // encoding from a byte-order mark, which turns marked UTF-16 into real markup that the
        // screen then has to refuse.
        std::vector<juce::String> texts { juce::String::fromUTF8 (c.preset.data(), (int) c.preset.size()) };
        if (c.dangerousHoweverDecoded)
            texts.push_back (juce::String::createStringFromData (c.preset.data(), (int) c.preset.size()));
        for (const auto& text : texts)
            EXPECT_EQ (p.getPresetManager().loadPreset (text, OrvanePresets::user, fileName, {}), 1) << c.what;
        EXPECT_TRUE (fingerprint (p) == before) << c.what;

        const auto block = wrapAsBlock (c.state);
        // setStateInformation returns nothing, so the unchanged fingerprint is the only sign of a
        // refusal.
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (fingerprint (p) == before) << c.what;

        // With the named file unreadable, the restored identity must fall back to custom instead
        // of claiming a user preset.
        other.setStateInformation (namingBlock.getData(), (int) namingBlock.getSize());
        EXPECT_EQ (other.getPresetManager().activeIdentity().origin, OrvanePresets::custom) << c.what;
    }

    // The same road still reads what is well-formed, in either encoding.
    const auto plain = document ("TheOrvanePreset", "", "Plain", "");
    // The positive control: without it, a folder or loader that refused everything would pass the
    // loop above. Unmarked UTF-16 is left out because it reads as text ending at its first NUL.
    for (auto encoding : { Encoding::utf8, Encoding::utf16LittleEndian, Encoding::utf16BigEndian })
    {
        const auto file = folder.writeBytes (fileName, encode (plain, encoding));
        const auto listed = UserPresetStore::listUserPresets();
        ASSERT_EQ (listed.size(), 1);
        EXPECT_EQ (listed[0].name, "Plain");
        ASSERT_EQ (
            p.getPresetManager().loadPreset (*UserPresetStore::readPresetXml (file), OrvanePresets::user, fileName, {}),
            0);
        EXPECT_EQ (raw (p, "spread"), 3.0f);
        other.setStateInformation (namingBlock.getData(), (int) namingBlock.getSize());
        EXPECT_EQ (other.getPresetManager().activeIdentity().origin, OrvanePresets::user);
    }
}

// Lookup makes no allowance for case or trailing spaces. An unknown key gives no XML and empty
// strings for name and category, so callers can ask without checking the key first.
TEST (FactoryPresetRegistry, LooksUpByExactKey)
{
    EXPECT_TRUE (FactoryPresetRegistry::getXmlForKey ("Init").has_value());
    for (auto* key : { "init", "INIT", "Init ", "", "Magnetic Push/Pull" })
    {
        EXPECT_FALSE (FactoryPresetRegistry::getXmlForKey (key).has_value()) << key;
        EXPECT_EQ (FactoryPresetRegistry::getDisplayNameForKey (key), "") << key;
        EXPECT_EQ (FactoryPresetRegistry::getCategoryForKey (key), "") << key;
    }
    EXPECT_EQ (FactoryPresetRegistry::getDisplayNameForKey ("Init"), "Init");
    EXPECT_EQ (FactoryPresetRegistry::getCategoryForKey ("Init"), "Init");
    EXPECT_TRUE (FactoryPresetRegistry::getAllKeys().contains ("Init"));
    EXPECT_EQ (FactoryPresetRegistry::getCategoryOrder(),
               juce::StringArray ({ "Init", "Mix & Master", "Motion", "Sidechain", "Drift", "Sound Design" }));

    // Every document the registry holds is a valid preset of its row.
    for (const auto& key : FactoryPresetRegistry::getAllKeys())
    {
        // Uses the same screened parser as outside text, so a registry document that broke one of
        // its limits would fail here.
        auto root = OrvanePresets::parseUntrustedXml (*FactoryPresetRegistry::getXmlForKey (key));
        ASSERT_NE (root, nullptr) << key;
        // The version expected below is 1.0.0, while a default record says 1.0.4, so it has to
        // come from the document itself.
        auto metadata = OrvanePresets::readMetadata (*root);
        ASSERT_TRUE (metadata.has_value()) << key;
        EXPECT_EQ (metadata->name, FactoryPresetRegistry::getDisplayNameForKey (key));
        EXPECT_EQ (metadata->category, FactoryPresetRegistry::getCategoryForKey (key));
        EXPECT_EQ (metadata->author, "Kavrin Audio");
        EXPECT_EQ (metadata->pluginVersion, "1.0.0");
    }
}

// Ties the stored Init text to the code in two ways: its exact formatting, and its values against
// the live parameter defaults. Changing a default, or the set or order of eligible parameters,
// means the document must be regenerated.
TEST (FactoryPresetRegistry, InitDocumentIsTheWriterOutputOfEveryDefault)
{
    const auto text = *FactoryPresetRegistry::getXmlForKey ("Init");
    auto root = OrvanePresets::parseUntrustedXml (text);
    ASSERT_NE (root, nullptr);

    // The text is exactly what the framework's XML writer gives with LF line ends.
    juce::XmlElement::TextFormat format;
    // The framework's writer ends lines with CR LF by default, which would make the exact
    // comparison below fail on every line.
    format.newLineChars = "\n";
    EXPECT_EQ (root->toString (format), text);
    EXPECT_EQ (OrvanePresets::readMetadata (*root)->description,
               "A neutral pass-through starting point with all processing stages inactive.");

    // Exactly the eligible parameters, in host order, each at its default.
    TheOrvaneAudioProcessor scratch { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (scratch);
    auto* parameters = OrvanePresets::findFirstChild (*root, OrvanePresets::kParametersTag);
    ASSERT_NE (parameters, nullptr);
    // Equal counts are asserted first because the loop indexes ids once per child and would
    // otherwise run past its end.
    ASSERT_EQ (parameters->getNumChildElements(), ids.size());
    int index = 0;
    for (auto* param : parameters->getChildIterator())
    {
        const auto& id = ids[index++];
        EXPECT_EQ (param->getStringAttribute ("id"), id);
        const auto stored = param->getDoubleAttribute ("value");
        const auto expected = (double) defaultOf (scratch, id);
        // Defaults are floats widened to double, while the document holds decimal text, so exact
        // equality is too strict. The tolerance grows with the value: 0.000001 for defaults up to
        // 1 in size, and 0.001 for a default of 1000.
        EXPECT_NEAR (stored, expected, 1.0e-6 * juce::jmax (1.0, std::abs (expected))) << id;
    }
}
