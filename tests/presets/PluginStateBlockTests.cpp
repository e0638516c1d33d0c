/*
 * Tests the binary block in which the processor saves its state, and what restoring such a block
 * does. Most cases take the block of a fresh instance, change its XML, wrap it again and restore
 * it into another processor, then look at raw parameters, the A/B slots, the tooltip flag and the
 * preset identity. Others check that refused blocks leave the processor as it was, and that
 * saving, restoring and saving again gives the same bytes. The last two tests stress that rule
 * with random names and with blocks close to the size limit.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"
#include "support/ProcessorProbe.h"

#include <cmath>
#include <string>
#include <utility>

using namespace PresetTestSupport;

namespace
{
// Looks at direct children only, so the PARAM entries inside the A/B slots are not counted with
// those of the root. The tag must match in case too.
int countChildren (const juce::XmlElement& parent, const juce::String& tag)
{
    int n = 0;
    for (auto* child : parent.getChildIterator())
        n += child->getTagName() == tag ? 1 : 0;
    return n;
}

// A saved state of a fresh instance with its root children passed through edit.
template <typename Edit>
juce::MemoryBlock editedBlock (Edit&& editXml)
{
    // A new instance for each call, so one case's edits cannot leak into the next. The edit works
    // on the parsed tree and can therefore produce only well-formed XML; cases that need broken or
    // raw text wrap a string instead.
    TheOrvaneAudioProcessor source;
    auto xml = stateXml (source);
    editXml (*xml);
    return blockFromXml (*xml);
}

// A count of zero or less gives an empty string.
std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A saved block's text without its A/B element, and the room that frees.
std::pair<std::string, size_t> withoutABElement (const std::string& text)
{
    // The text must contain the element, since neither search is checked for failure. The 18 is
    // the length of the closing tag, which moves end just past it; end - start is then the number
    // of bytes taken out, which a caller can fill with something else.
    const auto start = text.find ("<OrvaneABCompare");
    const auto end = text.find ("</OrvaneABCompare>") + 18;
    return { text.substr (0, start) + text.substr (end), end - start };
}

// Searches again after each removal until nothing is found, so repeated entries for the same
// identifier go as well. The true makes the root delete the child it lets go.
void removeParam (juce::XmlElement& root, const juce::String& id)
{
    while (auto* child = root.getChildByAttribute ("id", id))
        root.removeChildElement (child, true);
}
} // namespace

TEST (PluginStateBlock, FreshInstanceWritesInitIdentityAndBothSlots)
{
    TheOrvaneAudioProcessor p;
    auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("currentPresetOrigin"), "factory");
    EXPECT_EQ (xml->getStringAttribute ("currentPresetKey"), "Init");
    EXPECT_EQ (xml->getStringAttribute ("currentPresetDisplayName"), "Init");
    EXPECT_EQ (xml->getStringAttribute ("tooltipsEnabled"), "1");
    // The root holds an entry for each host parameter, while a slot below holds just the 291 that
    // presets may carry.
    EXPECT_EQ (countChildren (*xml, "PARAM"), p.getParameters().size());

    auto* ab = xml->getChildByName ("OrvaneABCompare");
    ASSERT_NE (ab, nullptr);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), ab) << "the A/B element comes last";
    EXPECT_EQ (ab->getStringAttribute ("activeSlot"), "A");
    ASSERT_EQ (ab->getNumChildElements(), 2);
    EXPECT_EQ (ab->getChildElement (0)->getTagName(), "SlotA");
    EXPECT_EQ (ab->getChildElement (1)->getTagName(), "SlotB");
    for (auto* slot : ab->getChildIterator())
        EXPECT_EQ (slot->getNumChildElements(), 291);
    // Pins where a slot's entry order starts. The tests that compare saved blocks byte by byte
    // depend on that order being stable.
    EXPECT_EQ (ab->getChildElement (0)->getChildElement (0)->getStringAttribute ("id"), "driftAmount");
}

// Moves each part of the state off its default before saving: a loaded preset with a name of its
// own, an edit in slot A, a switch to slot B, an edit there, and tooltips off. A part that
// restoring forgot would then differ from the source.
TEST (PluginStateBlock, RoundTripGivesIdenticalBytesAndOneABElement)
{
    TheOrvaneAudioProcessor source;
    ASSERT_EQ (
        source.getPresetManager().loadPreset (makeDocument ({ { "stage2_enabled", "1" }, { "focusHz", "321.5" } }),
                                              OrvanePresets::factory, "Init", "Shown"),
        0);
    edit (source, "stage2_gainDb", 4.25f);
    // The argument says whether slot A becomes active, so false selects B. The edit before this
    // call belongs to A, the one after it to B.
    source.getPresetManager().switchToSlot (false);
    edit (source, "stage7_resonance", 3.0f);
    ProcessorProbe (source).tooltipsEnabled = false;
    const auto saved = saveState (source);

    TheOrvaneAudioProcessor restored;
    ASSERT_TRUE (restore (restored, saved));
    // Compares the live values first and then both stored slots, so a failure tells which of the
    // three was lost before the byte comparison reports a difference.
    EXPECT_EQ (OrvanePresets::captureEligibleSnapshot (restored, restored.apvts),
               OrvanePresets::captureEligibleSnapshot (source, source.apvts));
    EXPECT_EQ (ProcessorProbe (restored).slotASnapshot, ProcessorProbe (source).slotASnapshot);
    EXPECT_EQ (ProcessorProbe (restored).slotBSnapshot, ProcessorProbe (source).slotBSnapshot);
    EXPECT_FALSE (ProcessorProbe (restored).slotAActive);
    EXPECT_FALSE (ProcessorProbe (restored).tooltipsEnabled.load());
    EXPECT_EQ (saveState (restored), saved);

    // Restoring and saving again and again never grows the block.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (restore (restored, saveState (restored)));
    EXPECT_EQ (saveState (restored), saved);
    EXPECT_EQ (countChildren (*stateXml (restored), "OrvaneABCompare"), 1);
}

TEST (PluginStateBlock, RefusedBlocksChangeNothing)
{
    TheOrvaneAudioProcessor source;
    const auto good = saveState (source);
    // Applies a change to a copy of the good block, so the cases stay independent and each is
    // wrong in just one way.
    auto withBytes = [&good] (std::function<void (juce::MemoryBlock&)> change)
    {
        auto block = good;
        change (block);
        return block;
    };
    // Builds a block by hand: a four-byte marker, a four-byte length, the text and a closing zero
    // byte. The length counts the zero, so the 13 bytes of "<parameters/>" are announced as 14 and
    // the block is 22 bytes long.
    auto wrap = [] (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
        out << xmlText;
        out.writeByte (0);
        // The stream may reserve more room than it has written and trims the block on flush.
        // Without this call the block could be returned with unused bytes at its end.
        out.flush();
        return block;
    };

    struct Case
    {
        juce::MemoryBlock block;
        const char* what;
    };
    // The byte edits aim at the header: offset 0 is the marker and offset 4 the length, where four
    // 0xff bytes read as -1. Halving the block leaves a length that promises more than is there.
    // In the entity case a and b refer to each other, so expanding them would not end. In the
    // oversized case the attribute alone is as long as the limit, so the document around it goes
    // over.
    const Case cases[] = {
        { juce::MemoryBlock(), "empty" },
        { juce::MemoryBlock (good.getData(), 8), "header only" },
        { withBytes ([] (auto& b) { static_cast<char*> (b.getData())[0] = 'X'; }), "wrong magic" },
        { withBytes ([] (auto& b) { b.copyFrom ("\0\0\0\0", 4, 4); }), "length 0" },
        { withBytes ([] (auto& b) { b.copyFrom ("\xff\xff\xff\xff", 4, 4); }), "negative length" },
        { withBytes ([] (auto& b) { b.setSize (b.getSize() / 2); }), "truncated" },
        { wrap ("<Other><PARAM id=\"spread\" value=\"2\"/></Other>"), "root is not the parameter tree" },
        { wrap ("<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]><PARAMETERS>&a;</PARAMETERS>"),
          "entities" },
        { wrap ("<PARAMETERS>" + juce::String::repeatedString ("<x>", 30000)), "deep nesting" },
        { wrap ("<PARAMETERS pad=\"" + juce::String::repeatedString ("p", OrvanePresets::kMaxDocumentBytes) + "\"/>"),
          "oversized" },
    };

    // Gives the processor a loaded preset, an edit and a changed flag, so that a refusal which
    // reset or partly applied something would alter the fingerprint.
    TheOrvaneAudioProcessor p;
    ASSERT_EQ (p.getPresetManager().loadPreset (makeDocument ({ { "spread", "2" } }), OrvanePresets::custom, {}, {}),
               0);
    edit (p, "stage1_gainDb", 2.0f);
    ProcessorProbe (p).tooltipsEnabled = false;
    // Taken once for all cases, so a small change left behind by one refused block would fail the
    // following cases too.
    const auto before = fingerprint (p);
    for (const auto& c : cases)
    {
        EXPECT_FALSE (restore (p, c.block)) << c.what;
        EXPECT_TRUE (fingerprint (p) == before) << c.what;
    }

    // Also shows that wrap builds blocks the reader accepts, so the refusals above come from the
    // text inside and not from the hand-made header.
    EXPECT_TRUE (restore (p, wrap ("<parameters/>"))) << "the root tag compares ignoring case";
}

// An old cutoff in Hz becomes an offset in octaves from 1000 Hz, held within -10 to 10. 2000 gives
// log2(2) = 1 and 500 gives -1; 2000000 would give about 10.97 and stops at 10, and 0.5 stops at
// -10. Zero, negative numbers and text that is no usable number give 0. An entry with no value
// attribute gives about -0.32, the same as a cutoff of 800.
TEST (PluginStateBlock, CutoffMigrationTable)
{
    struct Case
    {
        const char* cutoff;
        float expectedOffset;
    };
    const Case cases[] = {
        { "2000", 1.0f },          { "500", -1.0f },
        { "1000", 0.0f },          { "2000000", 10.0f },
        { "0.5", -10.0f },         { "0", 0.0f },
        { "-250", 0.0f },          { "abc", 0.0f },
        { "nan", 0.0f },           { nullptr, std::log2 (0.8f) },
        { "1e99999999999", 0.0f }, { "1e-99999999999", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto block = editedBlock (
            [&c] (juce::XmlElement& root)
            {
                // The fresh block already has the new parameter, and a stored offset would win
                // over the migrated one, so it has to go before the old entry is added.
                removeParam (root, "stage3_octaveOffset");
                auto* cutoff = root.createNewChildElement ("PARAM");
                cutoff->setAttribute ("id", "stage3_cutoffHz");
                // A null leaves the attribute out altogether, which gives a different result from
                // a value that cannot be read.
                if (c.cutoff != nullptr)
                    cutoff->setAttribute ("value", c.cutoff);
            });
        TheOrvaneAudioProcessor p;
        ASSERT_TRUE (restore (p, block));
        EXPECT_NEAR (raw (p, "stage3_octaveOffset"), c.expectedOffset, 0.01f) << (c.cutoff ? c.cutoff : "(no value)");
    }

    // A stored octave offset wins over the migrated one, wherever it stands.
    for (bool storedFirst : { true, false })
    {
        const auto block = editedBlock (
            [storedFirst] (juce::XmlElement& root)
            {
                removeParam (root, "stage3_octaveOffset");
                auto* cutoff = new juce::XmlElement ("PARAM");
                cutoff->setAttribute ("id", "stage3_cutoffHz");
                cutoff->setAttribute ("value", 2000.0);
                auto* offset = new juce::XmlElement ("PARAM");
                offset->setAttribute ("id", "stage3_octaveOffset");
                offset->setAttribute ("value", 2.5);
                // Each call puts its element at the front, so the one added second ends up first.
                // With storedFirst the cutoff goes in first and the offset then lands ahead of it.
                // The cutoff of 2000 would migrate to 1, which keeps it apart from the stored 2.5.
                // The root owns both elements from here on.
                root.prependChildElement (storedFirst ? cutoff : offset);
                root.prependChildElement (storedFirst ? offset : cutoff);
            });
        TheOrvaneAudioProcessor p;
        ASSERT_TRUE (restore (p, block));
        EXPECT_NEAR (raw (p, "stage3_octaveOffset"), 2.5f, 0.01f);
    }
}

TEST (PluginStateBlock, ParameterValuesFromTheBlock)
{
    // Exists just to read the upper end of the gain range, so the expectation follows the
    // parameter's definition instead of repeating its number.
    auto* probe = new TheOrvaneAudioProcessor (TheOrvaneAudioProcessor::ScratchInstanceTag {});
    const auto gainEnd = probe->apvts.getParameter ("stage1_gainDb")->getNormalisableRange().end;
    delete probe;

    const auto block = editedBlock (
        [] (juce::XmlElement& root)
        {
            // One kind of input per stage: 1e300 is finite but far out of range and ends at the
            // range's maximum; nan, -inf, a missing entry and the huge exponent give the default;
            // the tiny negative number gives 0. Stage 5 has two entries, 5 and then 9, and the
            // earlier one counts.
            root.getChildByAttribute ("id", "stage1_gainDb")->setAttribute ("value", "1e300");
            root.getChildByAttribute ("id", "stage2_gainDb")->setAttribute ("value", "nan");
            root.getChildByAttribute ("id", "stage3_gainDb")->setAttribute ("value", "-inf");
            removeParam (root, "stage4_gainDb");
            root.getChildByAttribute ("id", "stage5_gainDb")->setAttribute ("value", 5.0);
            root.getChildByAttribute ("id", "stage6_gainDb")->setAttribute ("value", "1e99999999999");
            root.getChildByAttribute ("id", "stage7_gainDb")->setAttribute ("value", "-1e-99999999999");
            auto* duplicate = root.createNewChildElement ("PARAM");
            duplicate->setAttribute ("id", "stage5_gainDb");
            duplicate->setAttribute ("value", 9.0);
        });

    // These stages are moved to 7 beforehand. Had they been left at their defaults, a restore that
    // skipped an unusable value would look the same as one that reset it.
    TheOrvaneAudioProcessor p;
    for (auto* id : { "stage2_gainDb", "stage3_gainDb", "stage4_gainDb", "stage6_gainDb", "stage7_gainDb" })
        edit (p, id, 7.0f);
    ASSERT_TRUE (restore (p, block));
    EXPECT_EQ (raw (p, "stage1_gainDb"), gainEnd);
    for (auto* id : { "stage2_gainDb", "stage3_gainDb", "stage4_gainDb", "stage6_gainDb" })
        EXPECT_EQ (raw (p, id), defaultOf (p, id)) << id;
    EXPECT_EQ (raw (p, "stage7_gainDb"), 0.0f);
    EXPECT_FALSE (stateXml (p)->toString().contains ("99999999999")) << "an exponent text is never carried along";
    EXPECT_NEAR (raw (p, "stage5_gainDb"), 5.0f, 0.02f) << "the first element for an identifier wins";
    // The edits made before the restore must not be undoable afterwards, nor the restore itself,
    // as an undo step would mix values of two different states.
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
}

TEST (PluginStateBlock, SlotRules)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement& ab)> change;
        // True when both slots must hold what the block stored, false when both must be filled
        // from the restored parameters. There is no mixed outcome: one unusable slot discards the
        // pair.
        bool storedUsed;
        bool slotAActive;
    };
    // Just the exact text "B" selects slot B; a lower-case b or a missing attribute means A. Tag
    // names are more lenient and ignore case. When slot B is empty or missing, A becomes active
    // even if the attribute asks for B.
    const Case cases[] = {
        { "both slots, B active", [] (auto& ab) { ab.setAttribute ("activeSlot", "B"); }, true, false },
        { "lower-case b", [] (auto& ab) { ab.setAttribute ("activeSlot", "b"); }, true, true },
        { "no activeSlot", [] (auto& ab) { ab.removeAttribute ("activeSlot"); }, true, true },
        { "slot tags ignore case",
          [] (auto& ab)
          {
              ab.getChildElement (1)->setTagName ("slotb");
              ab.setAttribute ("activeSlot", "B");
          },
          true, false },
        { "empty slot B",
          [] (auto& ab)
          {
              ab.getChildElement (1)->deleteAllChildElements();
              ab.setAttribute ("activeSlot", "B");
          },
          false, true },
        { "missing slot B", [] (auto& ab) { ab.removeChildElement (ab.getChildElement (1), true); }, false, true },
    };

    for (const auto& c : cases)
    {
        OrvanePresets::EligibleSnapshot storedA, storedB;
        const auto block = editedBlock (
            [&] (juce::XmlElement& root)
            {
                auto* ab = root.getChildByName ("OrvaneABCompare");
                // Make the slots differ from the parameters and from each other.
                for (auto* slot : ab->getChildIterator())
                    slot->getChildByAttribute ("id", "stage1_gainDb")
                        ->setAttribute ("value", slot == ab->getChildElement (0) ? 1.0 : 2.0);
                c.change (*ab);
            });

        TheOrvaneAudioProcessor p;
        ASSERT_TRUE (restore (p, block)) << c.what;
        EXPECT_EQ (ProcessorProbe (p).slotAActive, c.slotAActive) << c.what;
        // Captured after the restore, so it is what the slots must equal when the stored pair was
        // not used.
        const auto current = OrvanePresets::captureEligibleSnapshot (p, p.apvts);
        if (c.storedUsed)
        {
            EXPECT_FLOAT_EQ (ProcessorProbe (p).slotASnapshot.at ("stage1_gainDb"), 1.0f) << c.what;
            EXPECT_FLOAT_EQ (ProcessorProbe (p).slotBSnapshot.at ("stage1_gainDb"), 2.0f) << c.what;
        }
        else
        {
            // Slot A is intact in both of these cases, with its gain at 1, yet it too must be
            // replaced by the current values.
            EXPECT_EQ (ProcessorProbe (p).slotASnapshot, current) << c.what;
            EXPECT_EQ (ProcessorProbe (p).slotBSnapshot, current) << c.what;
        }
    }

    // Slot entries that are not finite are not taken; unknown identifiers are kept as stored.
    const auto block = editedBlock (
        [] (juce::XmlElement& root)
        {
            auto* slotB = root.getChildByName ("OrvaneABCompare")->getChildElement (1);
            slotB->getChildByAttribute ("id", "stage1_gainDb")->setAttribute ("value", "nan");
            auto* extra = slotB->createNewChildElement ("PARAM");
            extra->setAttribute ("id", "retiredParameter");
            extra->setAttribute ("value", 1.0);
        });
    TheOrvaneAudioProcessor p;
    ASSERT_TRUE (restore (p, block));
    // The two entries part ways: the nan is dropped, so its identifier is absent from the slot,
    // while the unknown identifier stays and can be saved again later.
    EXPECT_EQ (ProcessorProbe (p).slotBSnapshot.count ("stage1_gainDb"), 0u);
    EXPECT_EQ (ProcessorProbe (p).slotBSnapshot.count ("retiredParameter"), 1u);
    // Switching to a slot that lacks an entry has to work and give that parameter its default.
    ASSERT_TRUE (p.getPresetManager().switchToSlot (false));
    EXPECT_EQ (raw (p, "stage1_gainDb"), defaultOf (p, "stage1_gainDb"));
}

TEST (PluginStateBlock, TooltipAttribute)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // A missing attribute means on, but one that is present and empty means off. The accepted
    // words work regardless of case and of leading spaces, as "  Yes" shows.
    const Case cases[] = {
        { nullptr, true }, { "1", true },     { "0", false },  { "false", false }, { "true", true },
        { "yes", true },   { "  Yes", true }, { "no", false }, { "", false },
    };
    for (const auto& c : cases)
    {
        const auto block = editedBlock (
            [&c] (juce::XmlElement& root)
            {
                if (c.text == nullptr)
                    root.removeAttribute ("tooltipsEnabled");
                else
                    root.setAttribute ("tooltipsEnabled", c.text);
            });
        TheOrvaneAudioProcessor p;
        // Starts from the opposite of the expected value, so a restore that left the flag alone
        // would fail in every row.
        ProcessorProbe (p).tooltipsEnabled = ! c.expected;
        ASSERT_TRUE (restore (p, block));
        EXPECT_EQ (ProcessorProbe (p).tooltipsEnabled.load(), c.expected) << (c.text ? c.text : "(missing)");
    }
}

TEST (PluginStateBlock, IdentityResolution)
{
    // Declared ahead of the processor and so destroyed after it, which keeps the folder in place
    // for as long as the processor lives.
    ScopedUserFolder folder;
    const auto userDoc = makeDocument ({ { "spread", "2" } });

    auto withIdentity = [] (const char* origin, const juce::String& key, const char* name)
    {
        return editedBlock (
            [&] (juce::XmlElement& root)
            {
                if (origin == nullptr)
                    root.removeAttribute ("currentPresetOrigin");
                else
                    root.setAttribute ("currentPresetOrigin", origin);
                root.setAttribute ("currentPresetKey", key);
                root.setAttribute ("currentPresetDisplayName", name);
            });
    };

    TheOrvaneAudioProcessor p;
    // A reference, so it shows the identity after each restore. It stands for the active one
    // because the blocks come from fresh instances, whose active slot is A.
    auto& active = p.getPresetManager().slotAIdentity;

    ASSERT_TRUE (restore (p, withIdentity ("factory", "Init", "Shown Name")));
    EXPECT_EQ (active.origin, OrvanePresets::factory);
    EXPECT_EQ (active.key, "Init");
    EXPECT_EQ (active.displayName, "Shown Name") << "the name comes from the state, not the document";
    // Reads the registry's text with plain JUCE parsing, so the reference snapshot is compared
    // with the document's own values and not with the restored parameters.
    auto initRoot = juce::XmlDocument::parse (*FactoryPresetRegistry::getXmlForKey ("Init"));
    EXPECT_EQ (active.referenceSnapshot, OrvanePresets::readParamList (*initRoot->getChildByName ("Parameters")));

    folder.write ("Mine.tovpreset", userDoc);
    ASSERT_TRUE (restore (p, withIdentity ("user", "Mine.tovpreset", "Mine")));
    EXPECT_EQ (active.origin, OrvanePresets::user);
    EXPECT_EQ (active.key, "Mine.tovpreset");
    // The user document holds the single "spread" entry, so a size of 1 shows that the snapshot
    // came from the file.
    EXPECT_EQ (active.referenceSnapshot.size(), 1u);

    // A deleted file turns the identity custom; the stored properties stay, so
    // the file resolves again once it is back.
    folder.folder().getChildFile ("Mine.tovpreset").deleteFile();
    const auto block = withIdentity ("user", "Mine.tovpreset", "Mine");
    ASSERT_TRUE (restore (p, block));
    EXPECT_EQ (active.origin, OrvanePresets::custom);
    EXPECT_TRUE (active.key.isEmpty() && active.displayName.isEmpty() && active.referenceSnapshot.empty());
    // The identity is cleared but the property in the state is not. The restore further down
    // depends on that: it saves this same processor, and the key must still be in that block to
    // find the file again.
    EXPECT_EQ (p.apvts.state.getProperty ("currentPresetKey").toString(), "Mine.tovpreset");
    folder.write ("Mine.tovpreset", userDoc);
    ASSERT_TRUE (restore (p, saveState (p)));
    EXPECT_EQ (active.origin, OrvanePresets::user);

    // Keys that would leave the folder, and origins that resolve to nothing.
    folder.base().getChildFile ("Presets").getChildFile ("Outside.tovpreset").replaceWithText (userDoc);
    struct Case
    {
        const char* origin;
        const char* key;
    };
    // Origins and factory keys are matched by case, so "Factory" and "init" find nothing. A stored
    // "custom", an empty origin and a missing one resolve to nothing even with a valid factory key
    // beside them.
    const Case unresolvable[] = {
        { "user", "../Outside.tovpreset" },
        { "user", "..\\Outside.tovpreset" },
        { "user", "~/Outside.tovpreset" },
        { "factory", "init" },
        { "custom", "Init" },
        { "", "Init" },
        { nullptr, "Init" },
        { "Factory", "Init" },
        { "factory", "" },
    };
    for (const auto& c : unresolvable)
    {
        // Goes back to a resolved identity before each case. Otherwise the custom identity left by
        // the previous case would let the next one pass without doing anything.
        ASSERT_TRUE (restore (p, withIdentity ("factory", "Init", "Init")));
        ASSERT_TRUE (restore (p, withIdentity (c.origin, c.key, "Name")));
        EXPECT_EQ (active.origin, OrvanePresets::custom) << (c.origin ? c.origin : "(none)") << " " << c.key;
        EXPECT_TRUE (active.key.isEmpty());
    }

    // Only the active slot's identity is rebuilt.
    ASSERT_TRUE (restore (p, withIdentity ("factory", "Init", "Init")));
    // Slot A holds "Init" at this point. The next block makes B active with a custom origin, so a
    // restore that rebuilt both identities would change this text.
    const auto slotAText = fingerprint (p).identityTexts[0];
    auto slotBActive = editedBlock (
        [] (juce::XmlElement& root)
        {
            root.getChildByName ("OrvaneABCompare")->setAttribute ("activeSlot", "B");
            root.setAttribute ("currentPresetOrigin", "custom");
        });
    ASSERT_TRUE (restore (p, slotBActive));
    EXPECT_EQ (fingerprint (p).identityTexts[0], slotAText);
    EXPECT_EQ (p.getPresetManager().slotBIdentity.origin, OrvanePresets::custom);
}

namespace
{
// Arbitrary code points, surrogates and values beyond U+10FFFF included, in
// UTF-8's bit pattern, and now and then bytes that fit no pattern at all: what
// file names, UTF-16 files and careless callers can hand over as a name or key.
juce::String arbitraryText (juce::Random& random)
{
    std::string bytes;
    // Joins 0 to 11 pieces. A quarter of them are characters with a meaning in XML or white space,
    // a quarter are single bytes, and half are encoded code points. No piece contains a zero byte,
    // which would end the text early.
    for (int i = random.nextInt (12); --i >= 0;)
    {
        const auto kind = random.nextInt (4);
        if (kind == 0)
        {
            bytes += "&<>\"'\r\n\t ;#x"[random.nextInt (12)];
        }
        else if (kind == 1)
        {
            bytes += (char) (1 + random.nextInt (255));
        }
        else
        {
            // The range ends at 0x1fffff, the largest number that fits the 21 bits of the
            // four-byte pattern. Values are encoded without being checked for validity: 0xe9
            // becomes c3 a9, and the surrogate 0xd800 becomes ed a0 80.
            const auto c = (juce::uint32) (1 + random.nextInt (0x1fffff));
            if (c < 0x80)
                bytes += (char) c;
            else if (c < 0x800)
                bytes += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
            else if (c < 0x10000)
                bytes += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
            else
                bytes += { (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)),
                           (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
        }
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace

TEST (PluginStateBlock, AnyNamesAndKeysSurviveSaveRestoreSave)
{
    // The fixed seed gives the same sequence on each run, so an iteration number from a failure
    // message is enough to reproduce it.
    juce::Random random (0x5a7e);
    // Both processors live through all 60 iterations, so a restore has to replace the names and
    // values left by the one before.
    TheOrvaneAudioProcessor source, restored;
    const auto& parameters = source.getParameters();
    const auto identityProperty = [] (TheOrvaneAudioProcessor& p, const char* name)
    { return p.apvts.state.getProperty (name).toString(); };

    for (int i = 0; i < 60; ++i)
    {
        const auto key = arbitraryText (random);
        const auto name = arbitraryText (random);
        const auto origin = (OrvanePresets::PresetOrigin) (1 + random.nextInt (3));

        // Each road by which a name or key reaches the state.
        switch (i % 3)
        {
            case 0: ASSERT_EQ (source.getPresetManager().loadPreset (makeDocument ({}), origin, key, name), 0); break;
            case 1:
            {
                auto& identity = source.getPresetManager().activeIdentity();
                identity.origin = origin;
                identity.key = key;
                identity.displayName = name;
                // Setting the identity's fields does not touch the state tree by itself; this call
                // copies them over, and the checks below read the tree.
                source.getPresetManager().writeIdentityPropertiesToState();
                break;
            }
            default: // around the identity altogether
                source.apvts.state.setProperty ("currentPresetKey", key, nullptr);
                source.apvts.state.setProperty ("currentPresetDisplayName", name, nullptr);
                break;
        }
        // The first two roads pass through the identity code, which must already have stored the
        // cleaned text. The third writes the raw text straight into the tree, so there it is up to
        // saving to clean it.
        if (i % 3 != 2)
        {
            EXPECT_EQ (identityProperty (source, "currentPresetKey"), OrvanePresets::toStorableText (key));
            if (name.isNotEmpty()) // an empty name falls back to the document's
            {
                EXPECT_EQ (identityProperty (source, "currentPresetDisplayName"), OrvanePresets::toStorableText (name));
            }
        }

        // Changes up to 19 randomly picked parameters, and in about one iteration out of four
        // switches slots, so the names are tested together with varied values and with either slot
        // active.
        for (int n = random.nextInt (20); --n >= 0;)
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        if (random.nextInt (4) == 0)
            source.getPresetManager().switchToSlot (! ProcessorProbe (source).slotAActive);

        // Read before saving and cleaned here, because the third road leaves raw text in the tree.
        // The comparison uses the state's property and not the identity, since a random key seldom
        // resolves and the identity then loses its name.
        const auto shownName = OrvanePresets::toStorableText (identityProperty (source, "currentPresetDisplayName"));
        const auto saved = saveState (source);
        ASSERT_TRUE (restore (restored, saved)) << "iteration " << i;
        EXPECT_EQ (identityProperty (restored, "currentPresetDisplayName"), shownName);
        ASSERT_EQ (saveState (restored), saved) << "iteration " << i;
    }
}

TEST (PluginStateBlock, WriterNeverWritesWhatTheReaderRefuses)
{
    // Blocks just under the reader's size limit holding what the plug-in does
    // not know, each in a form that the writer would write back larger.
    const auto raw2 = std::string ("\xc3\xa9"); // written back as a six-byte reference
    struct Case
    {
        const char* what;
        // Receives the base text and the number of bytes that may be added, and returns the filled
        // text. A case that takes out the A/B element may also use the bytes this frees.
        std::function<std::string (const std::string& text, size_t room)> fill;
    };
    const Case cases[] = {
        { "unknown children, and no A/B element to replace",
          [] (const std::string& text, size_t room)
          {
              auto [without, freed] = withoutABElement (text);
              // Each "<x/>" is four bytes, so the division leaves at most three bytes unused.
              return without.insert (without.rfind ("</PARAMETERS>"), repeated ("<x/>", (int) (room + freed) / 4));
          } },
        { "slot entries of no parameter, named in raw text",
          [raw2] (const std::string& text, size_t room)
          {
              // An entry is 64 bytes long, 40 of them the name. Slot entries with unknown
              // identifiers are kept, so writing them back would turn those 40 bytes into 120 in
              // each entry.
              const auto entry = "<PARAM id=\"" + repeated (raw2, 20) + "\" value=\"1\"/>";
              auto filled = text;
              return filled.insert (filled.find ("</SlotB>"), repeated (entry, (int) (room / entry.size())));
          } },
        { "an unknown root attribute in raw text",
          [raw2] (const std::string& text, size_t room)
          {
              auto filled = text;
              // The 8 taken off the room covers the attribute's name with its leading space, the
              // equals sign and both quotes.
              return filled.insert (filled.find (' '), " junk=\"" + repeated (raw2, (int) (room - 8) / 2) + "\"");
          } },
        { "a value written with all the digits there is room for, and no A/B element",
          [] (const std::string& text, size_t room)
          {
              auto [without, freed] = withoutABElement (text);
              // Finds the entry by its identifier, then the start of its value; the 7 skips over
              // the attribute name, equals sign and opening quote. The zeros go in just before the
              // closing quote, and the value must still read back as 2.
              const auto value = without.find ("value=\"", without.find ("id=\"spread\"")) + 7;
              return without.insert (without.find ('"', value), std::string (room + freed, '0'));
          } },
        { "a value with raw text after its number",
          [raw2] (const std::string& text, size_t room)
          {
              auto filled = text;
              const auto value = filled.find ("value=\"", filled.find ("id=\"spread\"")) + 7;
              return filled.insert (filled.find ('"', value), repeated (raw2, (int) room / 2));
          } },
    };

    TheOrvaneAudioProcessor source;
    ASSERT_EQ (
        source.getPresetManager().loadPreset (makeDocument ({ { "spread", "2" } }), OrvanePresets::custom, {}, {}), 0);
    const auto baseText = blockText (saveState (source));
    // Keeps 16 bytes in hand, so a text that uses up its whole room ends 16 bytes below the limit.
    const auto room = (size_t) OrvanePresets::kMaxDocumentBytes - baseText.size() - 16;

    for (const auto& c : cases)
    {
        const auto text = c.fill (baseText, room);
        // These two checks are on the test's own input. Over the limit the reader would rightly
        // refuse it, and 64 bytes or more below it the case would no longer press against the
        // limit.
        ASSERT_LE (text.size(), (size_t) OrvanePresets::kMaxDocumentBytes) << c.what;
        ASSERT_GT (text.size(), (size_t) OrvanePresets::kMaxDocumentBytes - 64) << c.what;

        TheOrvaneAudioProcessor p;
        ASSERT_TRUE (restore (p, wrapAsBlock (text))) << c.what;
        const auto saved = saveState (p);
        // The reader took the block, so the writer now holds content that could grow past the
        // limit. What it writes must still fit.
        EXPECT_LE (blockText (saved).size(), (size_t) OrvanePresets::kMaxDocumentBytes) << c.what;

        TheOrvaneAudioProcessor again;
        ASSERT_TRUE (restore (again, saved)) << c.what;
        EXPECT_EQ (raw (again, "spread"), 2.0f) << c.what;
        // Holds for the cases without an A/B element too: the slots are then filled from the
        // current parameters, which equal what the source had in slot A.
        EXPECT_EQ (ProcessorProbe (again).slotASnapshot, ProcessorProbe (source).slotASnapshot) << c.what;
        // Whatever was given up to fit the limit was given up in the first save; a second round
        // must change nothing more.
        EXPECT_EQ (saveState (again), saved) << c.what;
    }
}
