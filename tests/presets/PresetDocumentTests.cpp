#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"

#include <cmath>

using namespace PresetTestSupport;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& text) { return juce::XmlDocument::parse (text); }
} // namespace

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
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (OrvanePresets::passesSchemaTest (*root), c.passes) << c.attributes;
    }
}

TEST (PresetDocument, MetadataReaderFollowsTheLenientRules)
{
    auto full = parse ("<theorvanepreset schemaVersion=\"1\" pluginVersion=\"1.0.0\">"
                       "<metadata name=\"N&#8212;1\" category=\"Mix &amp; Master\" author=\"A\" description=\"D\"/>"
                       "<Metadata name=\"second\"/></theorvanepreset>");
    auto metadata = OrvanePresets::readMetadata (*full);
    ASSERT_TRUE (metadata.has_value());
    EXPECT_EQ (metadata->name, juce::String::fromUTF8 ("N\xe2\x80\x94"
                                                       "1"));
    EXPECT_EQ (metadata->category, "Mix & Master");
    EXPECT_EQ (metadata->author, "A");
    EXPECT_EQ (metadata->description, "D");
    EXPECT_EQ (metadata->pluginVersion, "1.0.0");

    auto bare = OrvanePresets::readMetadata (
        *parse ("<TheOrvanePreset schemaVersion=\"1.5\"><Metadata/></TheOrvanePreset>"));
    ASSERT_TRUE (bare.has_value());
    EXPECT_TRUE (bare->name.isEmpty() && bare->category.isEmpty() && bare->author.isEmpty());
    EXPECT_TRUE (bare->pluginVersion.isEmpty());
    EXPECT_EQ (OrvanePresets::PresetMetadata().pluginVersion, "1.0.4");

    for (auto* text : { "<TheOrvanePreset schemaVersion=\"1\"><Parameters/></TheOrvanePreset>",
                        "<TheOrvanePreset schemaVersion=\"2\"><Metadata/></TheOrvanePreset>",
                        "<Preset schemaVersion=\"1\"><Metadata/></Preset>" })
        EXPECT_FALSE (OrvanePresets::readMetadata (*parse (text)).has_value()) << text;
}

TEST (PresetDocument, EligibleIdentifiersAndSnapshotOrder)
{
    TheOrvaneAudioProcessor p { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (p);
    ASSERT_EQ (ids.size(), 291);
    EXPECT_EQ (ids[0], "focusHz");
    EXPECT_EQ (ids[290], "globalMotionIntensityPercent");
    EXPECT_FALSE (ids.contains (OrvaneParamIDs::pluginBypass));

    const auto snapshot = OrvanePresets::captureEligibleSnapshot (p, p.apvts);
    EXPECT_EQ (snapshot.size(), 291u);
    EXPECT_EQ (snapshot.begin()->first, "driftAmount"); // identifier order, not host order
    EXPECT_EQ (snapshot.count (OrvaneParamIDs::pluginBypass), 0u);
}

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

TEST (PresetDocument, OutsideTextIsScreenedBeforeParsing)
{
    struct Case
    {
        juce::String text;
        bool accepted;
        const char* what;
    };
    const auto ok = juce::String::fromUTF8 (
        "\xef\xbb\xbf <?xml version=\"1.0\"?>\n<a x=\"&amp;&quot;&lt;&gt;&apos;&#8212;&#x1F600;\" y = 'q'><b>t &amp; "
        "u</b></a>");
    const Case cases[] = {
        { ok, true, "plain document with every legal reference" },
        { "<a x='>' y=\"/>\"/>", true, "angle brackets and slashes inside quotes" },
        { "<a><!-- note --></a>", false, "comments" },
        { "<a><![CDATA[x]]></a>", false, "CDATA" },
        { "<a><?pi <n><n> ?></a>", false, "processing instruction after the start" },
        { "<a \"<n>\"/>", false, "quote that does not follow '='" },
        { "<a x=\"<n>\"/>", false, "'<' inside a quoted value" },
        { "<a x=y <n>", false, "'<' inside a tag" },
        { juce::String::repeatedString ("<e>", 16) + juce::String::repeatedString ("</e>", 16), true,
          "nesting at the limit" },
        { juce::String::repeatedString ("<e>", 17) + juce::String::repeatedString ("</e>", 17), false,
          "nesting beyond the limit" },
        { juce::String::repeatedString ("<e>", 30000), false, "stack-deep nesting" },
        { juce::String::repeatedString ("<e/>", 100000), true, "many siblings are not depth" },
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
        { "", false, "empty text" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OrvanePresets::isSafeToParse (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()), c.accepted) << c.what;

    // The size limit counts bytes of the encoded text.
    const auto filler = juce::String::repeatedString ("x", OrvanePresets::kMaxDocumentBytes - 7);
    const auto atLimit = "<a>" + filler + "</a>";
    EXPECT_EQ ((int) atLimit.getNumBytesAsUTF8(), OrvanePresets::kMaxDocumentBytes);
    EXPECT_TRUE (OrvanePresets::isSafeToParse (atLimit.toRawUTF8(), atLimit.getNumBytesAsUTF8()));
    const auto overLimit = "<a>x" + filler + "</a>";
    EXPECT_FALSE (OrvanePresets::isSafeToParse (overLimit.toRawUTF8(), overLimit.getNumBytesAsUTF8()));

    // The nested-entity document that hangs the framework's parser comes back at once.
    const juce::String bomb ("<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]><r>&a;</r>");
    EXPECT_EQ (OrvanePresets::parseUntrustedXml (bomb), nullptr);
}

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
        auto root = OrvanePresets::parseUntrustedXml (*FactoryPresetRegistry::getXmlForKey (key));
        ASSERT_NE (root, nullptr) << key;
        auto metadata = OrvanePresets::readMetadata (*root);
        ASSERT_TRUE (metadata.has_value()) << key;
        EXPECT_EQ (metadata->name, FactoryPresetRegistry::getDisplayNameForKey (key));
        EXPECT_EQ (metadata->category, FactoryPresetRegistry::getCategoryForKey (key));
        EXPECT_EQ (metadata->author, "Kavrin Audio");
        EXPECT_EQ (metadata->pluginVersion, "1.0.0");
    }
}

TEST (FactoryPresetRegistry, InitDocumentIsTheWriterOutputOfEveryDefault)
{
    const auto text = *FactoryPresetRegistry::getXmlForKey ("Init");
    auto root = OrvanePresets::parseUntrustedXml (text);
    ASSERT_NE (root, nullptr);

    // The text is exactly what the framework's XML writer gives with LF line ends.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    EXPECT_EQ (root->toString (format), text);
    EXPECT_EQ (OrvanePresets::readMetadata (*root)->description,
               "A neutral pass-through starting point with all processing stages inactive.");

    // Exactly the eligible parameters, in host order, each at its default.
    TheOrvaneAudioProcessor scratch { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (scratch);
    auto* parameters = OrvanePresets::findFirstChild (*root, OrvanePresets::kParametersTag);
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->getNumChildElements(), ids.size());
    int index = 0;
    for (auto* param : parameters->getChildIterator())
    {
        const auto& id = ids[index++];
        EXPECT_EQ (param->getStringAttribute ("id"), id);
        const auto stored = param->getDoubleAttribute ("value");
        const auto expected = (double) defaultOf (scratch, id);
        EXPECT_NEAR (stored, expected, 1.0e-6 * juce::jmax (1.0, std::abs (expected))) << id;
    }
}
