/*
 * Checks the presets held by FactoryPresetRegistry against a fixed table of what they should
 * contain. A row's key fetches the preset's XML text, which is then parsed, written again and
 * loaded into a processor, and the results are compared with the row or with the text itself. The
 * first test ties the table to the registry's own key list, so the later tests, which walk the
 * table, cover the whole library. The two tests that load presets keep one processor for the whole
 * walk, so a later preset has to replace what an earlier one set.
 */
#include "presets/FactoryPresetRegistry.h"
#include "presets/PresetDocumentWriter.h"
#include "presets/PresetTestSupport.h"

#include <vector>

namespace
{
using PresetTestSupport::raw;

// Filter type indices of the "_filterMode" choice.
enum Type
{
    // The order is part of the check: the load test casts a Type to float and compares it with the
    // raw parameter, so HP must read 2 and AllPass 9. An entry added in the middle would shift the
    // ones after it.
    LP = 0,
    BP,
    HP,
    Notch,
    LShelf,
    HShelf,
    Peak,
    Comb,
    Formant,
    AllPass
};

// Folds an on/off switch and its sub-choice into one value. The internal and external entries both
// expect the sidechain on and differ in the input source (0 or 1); tape and vinyl both expect
// drift on and differ in the mode (0 or 1). With none, both switches must be off. A row cannot ask
// for sidechain and drift together.
enum class Module
{
    none,
    internalSidechain,
    externalSidechain,
    tapeDrift,
    vinylDrift
};

// What each factory preset is: its identity and which stages (1 up, with their
// types) and modules it switches on.
struct Expected
{
    // The registry's lookup text, which can differ from the shown name: "Magnetic Push-Pull" is
    // shown as "Magnetic Push/Pull".
    const char* key;
    const char* category;
    // Held as UTF-8 bytes, because one name contains an em dash. Convert it with
    // juce::String::fromUTF8 before comparing, as the tests do.
    const char* displayName;
    const char* description;
    // Index 0 is stage 1. The load test expects stage n to be on exactly when n is no larger than
    // this list's size, so a row can describe only stages that run from 1 without a gap, and at
    // most 8 of them.
    std::vector<Type> stages;
    Module module;
};

// Built once on the first call and handed out by reference afterwards. The rows must stand in the
// registry's key order, since the first test compares the two lists position by position. A new
// preset needs a row at its sorted place and a higher count for its category in that test.
const std::vector<Expected>& expectedLibrary()
{
    static const std::vector<Expected> rows {
        { "Breathing Focus - Internal",
          "Sidechain",
          "Breathing Focus \xe2\x80\x94 Internal",
          "Internal program energy gently shifts presence and opens the upper spectrum.",
          { HP, Peak, Peak, HShelf },
          Module::internalSidechain },
        { "Broken Transmission",
          "Sound Design",
          "Broken Transmission",
          "Comb filtering, spectral dropouts, and violent playback drift reduce the source to a damaged "
          "transmission.",
          { BP, Comb, Notch, LP },
          Module::vinylDrift },
        { "Clear Path",
          "Mix & Master",
          "Clear Path",
          "Clears low-mid buildup and harder presence while preserving openness above.",
          { HP, Peak, Peak, HShelf },
          Module::none },
        { "Countercurrent",
          "Mix & Master",
          "Countercurrent",
          "Frequency and gain move independently, creating a restrained but changing presence contour.",
          { HP, Peak, Peak, Peak },
          Module::none },
        { "Event Horizon",
          "Sound Design",
          "Event Horizon",
          "A collapsing filter aperture consumes the spectrum while resonant bands orbit the remaining signal.",
          { HP, LP, Peak, Peak },
          Module::none },
        { "External Push (SC)",
          "Sidechain",
          "External Push (SC)",
          "Requires an external sidechain; low weight ducks while presence moves forward.",
          { HP, LShelf, Peak },
          Module::externalSidechain },
        { "Full Light",
          "Motion",
          "Full Light",
          "Three shelves of air swell and recede against each other above a fixed low-frequency foundation.",
          { HP, HShelf, HShelf, HShelf },
          Module::none },
        { "Init",
          "Init",
          "Init",
          "A neutral pass-through starting point with all processing stages inactive.",
          {},
          Module::none },
        { "Low Gravity",
          "Mix & Master",
          "Low Gravity",
          "Adds controlled low-end weight, trims low-mid density, and preserves clarity above.",
          { HP, LShelf, Peak, HShelf },
          Module::none },
        { "Magnetic Push-Pull",
          "Motion",
          "Magnetic Push/Pull",
          "Opposing frequency and gain motion pull two spectral regions against each other.",
          { HP, Peak, Peak, HShelf },
          Module::none },
        { "Open Air",
          "Mix & Master",
          "Open Air",
          "Clears subsonic weight, eases low-mid density, and adds an open top end.",
          { HP, Peak, HShelf },
          Module::none },
        { "Orbit Array",
          "Motion",
          "Orbit Array",
          "Four bands move in coordinated phases, creating a broad rotating spectral pattern.",
          { HP, Peak, Peak, Peak, HShelf },
          Module::none },
        { "Parallel Lines",
          "Drift",
          "Parallel Lines",
          "Subtle full-wet tape drift adds dimensional stereo movement without obvious wobble.",
          {},
          Module::tapeDrift },
        { "Passing Light",
          "Motion",
          "Passing Light",
          "A sweeping high-pass passes through the mix beneath three shifting shelves of air.",
          { HP, HShelf, HShelf, HShelf },
          Module::none },
        { "Phase Garden",
          "Motion",
          "Phase Garden",
          "Four moving all-pass stages create an evolving field of phase and cancellation.",
          { HP, AllPass, AllPass, AllPass, AllPass },
          Module::none },
        { "Program Chase",
          "Sidechain",
          "Program Chase",
          "Program energy pulls back lows while presence, air, and stereo movement push forward.",
          { HP, LShelf, Peak, HShelf, Peak },
          Module::internalSidechain },
        { "Program Destroyer",
          "Sound Design",
          "Program Destroyer",
          "Incoming energy forces the source into violent filtering, tonal inversion, formant mutation, and "
          "stereo dislocation.",
          { HP, LShelf, Peak, Formant, Peak, HShelf },
          Module::internalSidechain },
        { "Quiet Presence",
          "Mix & Master",
          "Quiet Presence",
          "A restrained midrange contour brings voices and melodic detail gently forward.",
          { HP, Peak, Peak, Peak, HShelf },
          Module::none },
        { "Rubber Clock",
          "Motion",
          "Rubber Clock",
          "One motion layer continuously reshapes the speed and reach of another.",
          { HP, Peak, HShelf },
          Module::none },
        { "Signal Scanner",
          "Motion",
          "Signal Scanner",
          "Three resonant bands sweep independently, revealing shifting pockets across the spectrum.",
          { HP, BP, BP, BP },
          Module::none },
        { "Slow Bloom",
          "Motion",
          "Slow Bloom",
          "A slow-moving high shelf blooms gradually between presence and air.",
          { HP, Peak, HShelf, Peak },
          Module::none },
        { "Soft Exchange",
          "Mix & Master",
          "Soft Exchange",
          "Two broad regions exchange emphasis through slow, opposing frequency and gain motion.",
          { HP, Peak, Peak },
          Module::none },
        { "Soft Machine",
          "Drift",
          "Soft Machine",
          "Subtle tape-style drift adds quiet movement while keeping the stereo image centered.",
          { HP, Peak, HShelf },
          Module::tapeDrift },
        { "Spectral Guillotine",
          "Sound Design",
          "Spectral Guillotine",
          "Rhythmic blades cut and restore the spectrum through forceful, controlled spectral steps.",
          { HP, LP, BP, Notch, Peak },
          Module::none },
        { "Steady Hand",
          "Sidechain",
          "Steady Hand",
          "Internal program energy gently restrains low weight and forwardness as the mix grows denser.",
          { HP, LShelf, Peak, HShelf },
          Module::internalSidechain },
        { "Stereo Fracture",
          "Motion",
          "Stereo Fracture",
          "Opposing spectral regions tear apart in stereo while their centers and gains shift independently.",
          { HP, Peak, Peak, Peak, AllPass },
          Module::none },
        { "Stereo Helix",
          "Motion",
          "Stereo Helix",
          "Three spectral regions rotate through opposing stereo-frequency offsets.",
          { HP, Peak, Peak, HShelf },
          Module::none },
        { "Still Light",
          "Mix & Master",
          "Still Light",
          "A fixed low-frequency foundation supports three slowly shifting shelves of air.",
          { HP, HShelf, HShelf, HShelf },
          Module::none },
        { "Vowel Current",
          "Motion",
          "Vowel Current",
          "A high-pass foundation supports one moving formant voice that slowly reshapes sustained material.",
          { HP, Formant, Formant },
          Module::none },
        { "Warm Frame",
          "Mix & Master",
          "Warm Frame",
          "Adds low-end body, eases boxiness, and gently rounds the upper edge.",
          { HP, LShelf, Peak, Peak, HShelf },
          Module::none },
        { "Warped Memory",
          "Drift",
          "Warped Memory",
          "Gentle vinyl-style wobble softens focus and adds restrained stereo movement.",
          { HP, Peak, Peak, LP },
          Module::vinylDrift },
    };
    return rows;
}

// Parses a preset's text into a tree that the caller owns. The key has to exist in the registry,
// because the optional is dereferenced without a check; keys taken from the table meet this once
// the registry test passes. A parse that fails gives null.
std::unique_ptr<juce::XmlElement> documentOf (const juce::String& key)
{
    return OrvanePresets::parseUntrustedXml (*FactoryPresetRegistry::getXmlForKey (key));
}
} // namespace

TEST (FactoryPresetLibrary, RegistryHoldsTheRowsInKeyOrderAndCategories)
{
    const auto& expected = expectedLibrary();
    juce::StringArray keys;
    for (const auto& row : expected)
        keys.add (row.key);
    // Compares both lists whole, so a missing key, an extra key and a swapped pair each fail here.
    EXPECT_EQ (FactoryPresetRegistry::getAllKeys(), keys);

    for (const auto& row : expected)
    {
        EXPECT_EQ (FactoryPresetRegistry::getDisplayNameForKey (row.key), juce::String::fromUTF8 (row.displayName));
        EXPECT_EQ (FactoryPresetRegistry::getCategoryForKey (row.key), row.category);
    }

    // Counted from the registry's keys rather than from the table. The map comparison also fails
    // on a category that is not listed, and the expected counts add up to the 31 rows: 1 + 8 + 11
    // + 4 + 3 + 4.
    std::map<juce::String, int> perCategory;
    for (const auto& key : FactoryPresetRegistry::getAllKeys())
        ++perCategory[FactoryPresetRegistry::getCategoryForKey (key)];
    const std::map<juce::String, int> counts { { "Init", 1 },      { "Mix & Master", 8 }, { "Motion", 11 },
                                               { "Sidechain", 4 }, { "Drift", 3 },        { "Sound Design", 4 } };
    EXPECT_EQ (perCategory, counts);

    // The display name with the em dash is no key either.
    const auto emDashName = juce::String::fromUTF8 ("Breathing Focus \xe2\x80\x94 Internal");
    // The two lookups report an unknown key differently: the XML lookup gives an empty optional,
    // the name lookup an empty string.
    EXPECT_FALSE (FactoryPresetRegistry::getXmlForKey (emDashName).has_value());
    EXPECT_EQ (FactoryPresetRegistry::getDisplayNameForKey (emDashName), "");
}

// Each document is exactly what the writer makes of its own metadata and values:
// the fixed layout, every eligible parameter once in host order, LF line ends.
TEST (FactoryPresetLibrary, DocumentsAreTheWriterOutputOfTheirOwnValues)
{
    // Needed only for its parameter list; no preset is loaded into it.
    TheOrvaneAudioProcessor scratch { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (scratch);
    // Stops the test early if the set of eligible parameters has changed, since the counts below
    // and the stored documents are built on the same 291.
    ASSERT_EQ (ids.size(), 291);

    for (const auto& row : expectedLibrary())
    {
        SCOPED_TRACE (row.key);
        const auto text = *FactoryPresetRegistry::getXmlForKey (row.key);
        // The comparison at the end of the loop writes with "\n". Text that picked up carriage
        // returns is caught here with a short message instead of a dump of two long documents.
        EXPECT_FALSE (text.containsChar ('\r'));
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<TheOrvanePreset "));
        const auto bytes = text.getNumBytesAsUTF8();
        // Both bounds are exclusive, so 15201 to 15599 bytes pass. The size is streamed into the
        // message so that a failure shows how far off it is.
        EXPECT_TRUE (bytes > 15200 && bytes < 15600) << bytes;

        auto root = documentOf (row.key);
        // An ASSERT leaves the whole test, so later presets go unchecked after a failure here. It
        // has to be one, because the next line dereferences root.
        ASSERT_NE (root, nullptr);
        const auto metadata = OrvanePresets::readMetadata (*root);
        ASSERT_TRUE (metadata.has_value());
        EXPECT_EQ (metadata->name, juce::String::fromUTF8 (row.displayName));
        EXPECT_EQ (metadata->category, row.category);
        EXPECT_EQ (metadata->author, "Kavrin Audio");
        EXPECT_EQ (metadata->description, row.description);
        // A literal, so the check is tied to the text stored in the documents and not to whatever
        // version the build reports.
        EXPECT_EQ (metadata->pluginVersion, "1.0.0");
        EXPECT_EQ (root->getStringAttribute ("schemaVersion"), "1");

        auto* parameters = OrvanePresets::findFirstChild (*root, OrvanePresets::kParametersTag);
        ASSERT_NE (parameters, nullptr);
        // Counts the elements first and then the values read from them. An element that
        // readParamList drops leaves the second count short while the first still matches.
        EXPECT_EQ (parameters->getNumChildElements(), 291);
        const auto values = OrvanePresets::readParamList (*parameters);
        EXPECT_EQ (values.size(), 291u);

        // The values come from the document but the order comes from ids, so equal text proves the
        // order of the entries as well as the layout and the way numbers are written.
        const auto rewritten = PresetDocumentWriter::createDocument (*metadata, ids, values);
        EXPECT_EQ (PresetDocumentWriter::toText (*rewritten, "\n"), text);
    }
}

// Loading a document leaves every parameter at the document's value: the values
// were written after the round trip through the normalised ranges, so writing the
// loaded state again gives the same bytes. "Init" keeps its first texts, written
// by a build with fused multiply-add; elsewhere a few of its defaults land on the
// neighbouring float.
TEST (FactoryPresetLibrary, LoadedStateWritesTheDocumentAgain)
{
    TheOrvaneAudioProcessor p;
    for (const auto& row : expectedLibrary())
    {
        SCOPED_TRACE (row.key);
        const auto text = *FactoryPresetRegistry::getXmlForKey (row.key);
        // A result of 0 means the load succeeded. The assertion matters because the processor
        // would otherwise still hold the previous preset and the comparisons below would mislead.
        ASSERT_EQ (p.getPresetManager().loadPreset (text, OrvanePresets::factory, row.key, {}), 0);

        auto root = documentOf (row.key);
        const auto values = OrvanePresets::readParamList (
            *OrvanePresets::findFirstChild (*root, OrvanePresets::kParametersTag));
        const bool init = juce::String (row.key) == "Init";
        for (const auto& [id, value] : values)
        {
            // For "Init" the tolerance is absolute up to 1 and relative above it: a value of 0.5
            // may be off by 0.000001, a value of 20000 by 0.02. For the other presets it is 0,
            // which makes EXPECT_NEAR demand the same float.
            const auto tolerance = init ? 1.0e-6f * juce::jmax (1.0f, std::abs (value)) : 0.0f;
            EXPECT_NEAR (raw (p, id), value, tolerance) << id;
        }

        // "Init" is left out because a value on the neighbouring float can be written with other
        // digits, and the comparison below is of exact text.
        if (! init)
        {
            // Unlike the call in the previous test, this one is given the processor and its
            // parameter tree, so the values written are the loaded ones and not those read from
            // the document.
            const auto written = PresetDocumentWriter::createDocument (*OrvanePresets::readMetadata (*root), p,
                                                                       p.apvts);
            EXPECT_EQ (PresetDocumentWriter::toText (*written, "\n"), text);
        }
    }
}

// A preset switches on exactly the stages, filter types and modules of its row.
TEST (FactoryPresetLibrary, LoadsSwitchOnExactlyTheirStagesTypesAndModules)
{
    // Reused for the whole walk without a reset, so a stage or module left on by the previous
    // preset shows up as a failure in the next one.
    TheOrvaneAudioProcessor p;
    for (const auto& row : expectedLibrary())
    {
        SCOPED_TRACE (row.key);
        ASSERT_EQ (p.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (row.key),
                                                    OrvanePresets::factory, row.key, {}),
                   0);
        // The load was given an empty name, so the name seen here has to come from the document.
        EXPECT_EQ (p.getPresetManager().activeIdentity().displayName, juce::String::fromUTF8 (row.displayName));

        // Goes through all eight stages, including those past the end of the row's list, which
        // must be off. "External Push (SC)" lists HP, LShelf and Peak, so stages 1 to 3 must be on
        // with types 2, 4 and 6, and stages 4 to 8 off.
        for (int n = 1; n <= 8; ++n)
        {
            const bool on = n <= (int) row.stages.size();
            EXPECT_EQ (raw (p, OrvaneParamIDs::stageParam (n, "_enabled")), on ? 1.0f : 0.0f) << "stage " << n;
            // The filter type is checked only for a stage that is on; the row says nothing about
            // the type an inactive stage keeps.
            if (on)
            {
                EXPECT_EQ (raw (p, OrvaneParamIDs::stageParam (n, "_filterMode")), (float) row.stages[(size_t) n - 1])
                    << "stage " << n;
            }
        }

        // Reduces the module to the two switches, both of which are checked for every row.
        // "Parallel Lines" gives sidechain false and drift true, and "Init" gives false for both.
        const bool sidechain = row.module == Module::internalSidechain || row.module == Module::externalSidechain;
        const bool drift = row.module == Module::tapeDrift || row.module == Module::vinylDrift;
        EXPECT_EQ (raw (p, OrvaneParamIDs::sidechainEnabled), sidechain ? 1.0f : 0.0f);
        EXPECT_EQ (raw (p, OrvaneParamIDs::driftEnabled), drift ? 1.0f : 0.0f);
        // The input source matters only with the sidechain on, so a preset without it may store
        // either value. The drift mode below is handled the same way.
        if (sidechain)
        {
            EXPECT_EQ (raw (p, OrvaneParamIDs::sidechainInputSource),
                       row.module == Module::externalSidechain ? 1.0f : 0.0f);
        }
        if (drift)
        {
            EXPECT_EQ (raw (p, OrvaneParamIDs::driftMode), row.module == Module::vinylDrift ? 1.0f : 0.0f);
        }
    }
}
