/*
 * Checks how loading presets and switching slots change a processor: what a new instance holds,
 * what a load or switch replaces and what it must leave alone. The tests bring a processor into a
 * known state through loadPreset, switchToSlot and edit, then compare values, slot snapshots,
 * identities and undo state, either directly or through a fingerprint. Two rules recur: neither a
 * preset nor a slot changes bypass, and a completed load or switch leaves nothing to undo. The
 * last test loads on a second thread while the main one dispatches messages.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"
#include "support/ProcessorProbe.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace PresetTestSupport;

namespace
{
// A processor with something in every piece of state: a user preset in slot A,
// an edited slot B with its own identity, bypass on and an undo step pending.
void makeBusy (TheOrvaneAudioProcessor& p)
{
    // Slot A is active here, so the preset and the edit after it belong to slot A, and the switch
    // then stores them there.
    ASSERT_EQ (p.getPresetManager().loadPreset (makeDocument ({ { "spread", "2.0" } }), OrvanePresets::user,
                                                "Busy.tovpreset", "Busy"),
               0);
    edit (p, "stage1_gainDb", 6.0f);
    p.getPresetManager().switchToSlot (false);
    // These edits have to follow the switch, which clears the undo history; made before it, they
    // would leave canUndo false below.
    edit (p, OrvaneParamIDs::pluginBypass, 1.0f);
    edit (p, "stage2_gainDb", -3.0f);
    ASSERT_TRUE (ProcessorProbe (p).undoManager.canUndo());
}

// Records whether the bulk flag was set whenever a parameter changed.
struct BulkFlagProbe : juce::AudioProcessorValueTreeState::Listener
{
    // Counts the calls as well, because a zero in callsWithoutFlag proves nothing if no change was
    // ever seen.
    void parameterChanged (const juce::String&, float) override
    {
        ++calls;
        if (! g_isApplyingBulkState)
            ++callsWithoutFlag;
    }
    int calls = 0, callsWithoutFlag = 0;
};
} // namespace

TEST (PresetManager, StartsOnInitWithBothSlotsCaptured)
{
    TheOrvaneAudioProcessor p;
    // Each identity's reference equals the live values, so a new instance shows no difference from
    // its preset in either slot.
    for (auto* identity : { &p.getPresetManager().slotAIdentity, &p.getPresetManager().slotBIdentity })
    {
        EXPECT_EQ (identity->origin, OrvanePresets::factory);
        EXPECT_EQ (identity->key, "Init");
        EXPECT_EQ (identity->displayName, "Init");
        EXPECT_EQ (identity->referenceSnapshot, OrvanePresets::captureEligibleSnapshot (p, p.apvts));
    }
    EXPECT_EQ (ProcessorProbe (p).slotASnapshot, ProcessorProbe (p).slotBSnapshot);
    EXPECT_EQ (ProcessorProbe (p).slotASnapshot, OrvanePresets::captureEligibleSnapshot (p, p.apvts));
    EXPECT_TRUE (ProcessorProbe (p).slotAActive);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
    EXPECT_EQ (p.apvts.state.getProperty ("currentPresetKey").toString(), "Init");

    // Init equals the layout defaults within float precision.
    TheOrvaneAudioProcessor scratch { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    // The scratch instance has no preset identity and stays on its layout defaults, which makes it
    // the yardstick for the Init values.
    EXPECT_EQ (scratch.getPresetManager().slotAIdentity.origin, OrvanePresets::none);
    // The tolerance is relative above 1 and absolute below it: 0.005 for a value of 500, 0.00001
    // for a value of 0.2.
    for (const auto& [id, value] : ProcessorProbe (p).slotASnapshot)
        EXPECT_NEAR (value, raw (scratch, id), 1.0e-5f * juce::jmax (1.0f, std::abs (value))) << id;

    // Switching over and back changes nothing a user could see.
    const auto before = OrvanePresets::captureEligibleSnapshot (p, p.apvts);
    // Each switch stores the live values in the slot being left and applies the other, so the
    // values pass through two rounds of storing and applying and must come back exactly.
    p.getPresetManager().switchToSlot (false);
    p.getPresetManager().switchToSlot (true);
    EXPECT_EQ (OrvanePresets::captureEligibleSnapshot (p, p.apvts), before);
    EXPECT_EQ (raw (p, OrvaneParamIDs::pluginBypass), 0.0f);
    EXPECT_EQ (p.getPresetManager().activeIdentity().key, "Init");
}

// What the Init document gives is read once per process and set in place in every
// later instance: each must hold exactly what loading the document itself gives.
TEST (PresetManager, EveryNewInstanceHoldsWhatLoadingInitGives)
{
    const auto text = FactoryPresetRegistry::getXmlForKey ("Init");
    ASSERT_TRUE (text.has_value());
    // A scratch instance starts without a preset, so its Init values come from the explicit load
    // below.
    TheOrvaneAudioProcessor loaded { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    ASSERT_EQ (loaded.getPresetManager().loadPreset (*text, OrvanePresets::factory, "Init", {}), 0);
    // A new instance starts with slot B a copy of slot A.
    auto& manager = loaded.getPresetManager();
    manager.slotBIdentity.origin = manager.slotAIdentity.origin;
    manager.slotBIdentity.setKeyAndDisplayName (manager.slotAIdentity.key, manager.slotAIdentity.displayName);
    manager.slotBIdentity.referenceSnapshot = manager.slotAIdentity.referenceSnapshot;
    // The identity's reference and the slot's stored values are separate copies, and the
    // fingerprint compares both, so both have to be filled for slot B.
    ProcessorProbe (loaded).slotBSnapshot = ProcessorProbe (loaded).slotASnapshot;

    // With two instances, at least the second is set from values that had already been read.
    TheOrvaneAudioProcessor first, second;
    for (auto* p : { &first, &second })
    {
        EXPECT_TRUE (fingerprint (*p) == fingerprint (loaded));
        EXPECT_EQ (p->apvts.copyState().toXmlString(), loaded.apvts.copyState().toXmlString());
        EXPECT_EQ (ProcessorProbe (*p).stateExchange.published()->tree.toXmlString(),
                   ProcessorProbe (loaded).stateExchange.published()->tree.toXmlString());
        // getValue gives the 0 to 1 form that a host sees, which the fingerprint does not cover.
        // Comparing by index relies on both processors listing their parameters in the same order.
        for (int i = 0; i < p->getParameters().size(); ++i)
            EXPECT_EQ (p->getParameters()[i]->getValue(), loaded.getParameters()[i]->getValue()) << i;
    }
}

TEST (PresetManager, LoadResultCodesAndFailedLoadsChangeNothing)
{
    struct Case
    {
        juce::String text;
        int expected;
        const char* what;
    };
    const juce::String params ("<Parameters><PARAM id=\"spread\" value=\"3\"/></Parameters>");
    // Code 1 covers text that cannot be read as well as a missing parameter list, 2 the schema and
    // 3 the root. In the oversized case the padding alone has kMaxDocumentBytes characters, so the
    // markup around it takes the document over the limit.
    const Case failing[] = {
        { "", 1, "empty text" },
        { "not xml at all", 1, "text that does not parse" },
        { "<TheOrvanePreset schemaVersion=\"1\">" + params, 1, "truncated document" },
        { "<TheOrvanePreset schemaVersion=\"1\"><Metadata name=\"x\"/></TheOrvanePreset>", 1, "no parameter list" },
        { "<Other schemaVersion=\"1\">" + params + "</Other>", 3, "wrong root" },
        { "<Other schemaVersion=\"2\"/>", 3, "wrong root is reported before the schema" },
        { "<TheOrvanePreset>" + params + "</TheOrvanePreset>", 2, "no schema version" },
        { "<TheOrvanePreset schemaVersion=\"2\">" + params + "</TheOrvanePreset>", 2, "schema 2" },
        { "<TheOrvanePreset SchemaVersion=\"1\">" + params + "</TheOrvanePreset>", 2, "attribute name case" },
        { "<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]><TheOrvanePreset schemaVersion=\"1\">" + params
              + "</TheOrvanePreset>",
          1, "entity definitions" },
        { "<TheOrvanePreset schemaVersion=\"1\">" + params + juce::String::repeatedString ("<x>", 30000), 1,
          "deep nesting" },
        { makeDocument ({ { "spread", "3" } },
                        "schemaVersion=\"1\" pad=\""
                            + juce::String::repeatedString ("p", OrvanePresets::kMaxDocumentBytes) + "\""),
          1, "oversized" },
    };

    TheOrvaneAudioProcessor p;
    // Two different slots, bypass on and a pending undo step mean that a refused load which reset
    // even one of them would show in the fingerprint.
    makeBusy (p);
    const auto before = fingerprint (p);
    for (const auto& c : failing)
    {
        EXPECT_EQ (p.getPresetManager().loadPreset (c.text, OrvanePresets::user, "x.tovpreset", "X"), c.expected)
            << c.what;
        EXPECT_TRUE (fingerprint (p) == before) << c.what;

        // A document that parses gives the same result when it is handed over parsed.
        if (const auto root = OrvanePresets::parseUntrustedXml (c.text))
        {
            // Text that does not parse skips this half. The wrong roots, the wrong schemas and the
            // missing parameter list do reach it, so the overload for parsed input has to detect
            // these by itself.
            EXPECT_EQ (p.getPresetManager().loadPreset (*root, OrvanePresets::user, "x.tovpreset", "X"), c.expected)
                << c.what;
            EXPECT_TRUE (fingerprint (p) == before) << c.what;
        }
    }

    // Tags compare ignoring case, the schema by its leading integer.
    for (auto* text : { "<theorvanepreset schemaVersion=\" 01\"><parameters/></theorvanepreset>",
                        "<TheOrvanePreset schemaVersion=\"1.7\"><Parameters/></TheOrvanePreset>" })
    {
        // A leading blank or zero and a trailing fraction do not matter, so " 01" and "1.7" both
        // count as 1. An empty parameter list is accepted, whereas a missing one gives code 1
        // above.
        EXPECT_EQ (p.getPresetManager().loadPreset (text, OrvanePresets::custom, {}, {}), 0) << text;
        EXPECT_EQ (
            p.getPresetManager().loadPreset (*OrvanePresets::parseUntrustedXml (text), OrvanePresets::custom, {}, {}),
            0)
            << text;
    }
}

TEST (PresetManager, SuccessfulLoadAppliesTheDocumentOverDefaults)
{
    TheOrvaneAudioProcessor p;
    makeBusy (p); // slot B active, bypass on, spread 2 from slot A's preset is not in slot B
    // Moves spread off its default in the active slot; without this the check below could not tell
    // a reset to the default from a value left alone.
    edit (p, OrvaneParamIDs::spread, 2.0f);
    const auto slotABefore = ProcessorProbe (p).slotASnapshot;
    // Index 0 is slot A, because fingerprint adds its identity first.
    const auto identityABefore = fingerprint (p).identityTexts[0];

    auto* gain = p.apvts.getParameter ("stage1_gainDb");
    const auto gainEnd = gain->getNormalisableRange().end;
    // makeDocument writes only upper-case PARAM entries that have a value, so the lower-case tag
    // and the entry without a value are put in afterwards, in front of the closing tag.
    const auto doc = makeDocument (
                         {
                             { "focusHz", "500" },
                             { "focusHz", "700" },                  // the later duplicate wins
                             { OrvaneParamIDs::pluginBypass, "0" }, // never changes bypass
                             { "SPREAD", "3" },                     // identifiers compare exactly
                             { "stage1_gainDb", "1e9" },            // clamped to the range
                             { "stage2_gainDb", "nan" },            // not finite: stays at default
                             { "stage5_gainDb", "-inf" },
                             { "notAParameter", "1" },
                         },
                         "schemaVersion=\"1\"", "<Metadata name=\"From Document\"/>")
                         .replace (
                             "</Parameters>",
                             "<param id=\"stage4_gainDb\" value=\"3\"/><PARAM id=\"stage3_gainDb\"/></Parameters>");

    ASSERT_EQ (p.getPresetManager().loadPreset (doc, OrvanePresets::user, "Doc.tovpreset", {}), 0);

    EXPECT_NEAR (raw (p, "focusHz"), 700.0f, 0.02f);
    // makeBusy turned bypass on and the document asks for 0, so a 1 shows that the entry was
    // ignored and that the reset to defaults passed bypass by.
    EXPECT_EQ (raw (p, OrvaneParamIDs::pluginBypass), 1.0f);
    EXPECT_EQ (raw (p, OrvaneParamIDs::spread), defaultOf (p, OrvaneParamIDs::spread));
    // 1e9 is finite and therefore clamped to the upper end. The -inf given for stage5 is dropped
    // instead, not clamped to the lower end.
    EXPECT_EQ (raw (p, "stage1_gainDb"), gainEnd);
    EXPECT_NEAR (raw (p, "stage4_gainDb"), 3.0f, 0.02f);
    // Each of these ends on its default, stage2 in spite of the -3 that makeBusy had set in this
    // slot.
    for (auto* id : { "stage2_gainDb", "stage3_gainDb", "stage5_gainDb" })
        EXPECT_EQ (raw (p, id), defaultOf (p, id)) << id;

    // Only the active slot (B) and its identity changed.
    const auto& identity = p.getPresetManager().slotBIdentity;
    EXPECT_EQ (identity.origin, OrvanePresets::user);
    EXPECT_EQ (identity.key, "Doc.tovpreset");
    EXPECT_EQ (identity.displayName, "From Document");
    // A load brings three things into agreement: the live values, the slot's stored values and the
    // identity's reference.
    const auto now = OrvanePresets::captureEligibleSnapshot (p, p.apvts);
    EXPECT_EQ (identity.referenceSnapshot, now);
    EXPECT_EQ (ProcessorProbe (p).slotBSnapshot, now);
    EXPECT_EQ (ProcessorProbe (p).slotASnapshot, slotABefore);
    EXPECT_EQ (fingerprint (p).identityTexts[0], identityABefore);
    // makeBusy and the edit above left undo steps; one that outlived the load could bring back
    // values from before it.
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
    EXPECT_FALSE (g_isApplyingBulkState);

    // The active slot's identity is mirrored in the properties of the state tree, so a load has to
    // update both places.
    const auto& state = p.apvts.state;
    EXPECT_EQ (state.getProperty ("currentPresetOrigin").toString(), "user");
    EXPECT_EQ (state.getProperty ("currentPresetKey").toString(), "Doc.tovpreset");
    EXPECT_EQ (state.getProperty ("currentPresetDisplayName").toString(), "From Document");
}

TEST (PresetManager, DisplayNameFallsBackToTheDocument)
{
    struct Case
    {
        const char* given;
        const char* metadata;
        const char* expected;
    };
    // A given name wins over the one in the metadata. The last case runs on a processor still
    // named Doc by the case before, so an empty result shows that the old name is not carried over
    // and that the key K does not stand in for it.
    const Case cases[] = {
        { "Given", "<Metadata name=\"Doc\"/>", "Given" },
        { "", "<Metadata name=\"Doc\"/>", "Doc" },
        { "", "", "" },
    };
    TheOrvaneAudioProcessor p;
    for (const auto& c : cases)
    {
        ASSERT_EQ (p.getPresetManager().loadPreset (makeDocument ({}, "schemaVersion=\"1\"", c.metadata),
                                                    OrvanePresets::factory, "K", c.given),
                   0);
        EXPECT_EQ (p.getPresetManager().activeIdentity().displayName, c.expected);
    }
}

TEST (PresetManager, SlotSwitchKeepsEachSlotsValues)
{
    TheOrvaneAudioProcessor p;
    auto& manager = p.getPresetManager();
    // Set before everything else, so the final bypass check covers one load and three completed
    // switches.
    edit (p, OrvaneParamIDs::pluginBypass, 1.0f);

    // Slot A: a loaded preset plus edits.
    ASSERT_EQ (
        manager.loadPreset (makeDocument ({ { "stage1_enabled", "1" } }), OrvanePresets::user, "A.tovpreset", "A"), 0);
    edit (p, "stage1_gainDb", 5.0f);
    edit (p, OrvaneParamIDs::spread, 1.5f);
    const auto valuesA = OrvanePresets::captureEligibleSnapshot (p, p.apvts);

    // Slot B starts on what construction captured (Init) and gets edits of its own.
    EXPECT_FALSE (manager.switchToSlot (true)) << "switching to the active slot does nothing";
    ASSERT_TRUE (manager.switchToSlot (false));
    EXPECT_FALSE (ProcessorProbe (p).slotAActive);
    // Leaving slot A stores its live values, including the two edits made after the preset was
    // loaded.
    EXPECT_EQ (ProcessorProbe (p).slotASnapshot, valuesA);
    // The preset turned this on in slot A, so 0 shows that slot B's own values were applied.
    EXPECT_EQ (raw (p, "stage1_enabled"), 0.0f);
    EXPECT_EQ (p.apvts.state.getProperty ("currentPresetKey").toString(), "Init");
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
    edit (p, "stage2_gainDb", -7.0f);
    const auto valuesB = OrvanePresets::captureEligibleSnapshot (p, p.apvts);

    // The stage2 edit left an undo step and the fingerprint includes canUndo, so a switch to the
    // slot that is already active must not even clear the history.
    const auto unchanged = fingerprint (p);
    EXPECT_FALSE (manager.switchToSlot (false));
    EXPECT_TRUE (fingerprint (p) == unchanged);

    ASSERT_TRUE (manager.switchToSlot (true));
    EXPECT_EQ (OrvanePresets::captureEligibleSnapshot (p, p.apvts), valuesA);
    EXPECT_EQ (p.apvts.state.getProperty ("currentPresetKey").toString(), "A.tovpreset");
    EXPECT_EQ (p.getPresetManager().activeIdentity().displayName, "A");

    // Slot B was stored when it was left above, so its edit must be back after this switch.
    ASSERT_TRUE (manager.switchToSlot (false));
    EXPECT_EQ (OrvanePresets::captureEligibleSnapshot (p, p.apvts), valuesB);
    EXPECT_EQ (raw (p, OrvaneParamIDs::pluginBypass), 1.0f);
    EXPECT_FALSE (ProcessorProbe (p).undoManager.canUndo());
    EXPECT_FALSE (g_isApplyingBulkState);
}

TEST (PresetManager, SlotSwitchAppliesEnteredSlotOverDefaults)
{
    TheOrvaneAudioProcessor p;
    // Only the live values of slot A hold this 9, so after the switch it shows whether a parameter
    // missing from slot B was reset or leaked through.
    edit (p, "stage3_gainDb", 9.0f);
    // Slot B names one parameter, plus entries no parameter can take.
    ProcessorProbe (p).slotBSnapshot = { { "stage1_gainDb", 4.0f },
                                         { "notAParameter", 1.0f },
                                         { OrvaneParamIDs::pluginBypass, 1.0f },
                                         { "stage2_gainDb", std::numeric_limits<float>::quiet_NaN() } };
    ASSERT_TRUE (p.getPresetManager().switchToSlot (false));

    // Of the four stored entries only this one takes effect. The unknown id, the bypass entry and
    // the NaN are skipped without making the switch fail.
    EXPECT_NEAR (raw (p, "stage1_gainDb"), 4.0f, 0.02f);
    EXPECT_EQ (raw (p, "stage3_gainDb"), defaultOf (p, "stage3_gainDb")) << "absent values take defaults";
    EXPECT_EQ (raw (p, "stage2_gainDb"), defaultOf (p, "stage2_gainDb"));
    EXPECT_EQ (raw (p, OrvaneParamIDs::pluginBypass), 0.0f);
    EXPECT_EQ (ProcessorProbe (p).slotBSnapshot.count ("notAParameter"), 1u) << "the slot itself is left as stored";
}

TEST (PresetManager, WholeStateReplacementsRunUnderTheBulkFlag)
{
    TheOrvaneAudioProcessor p;
    BulkFlagProbe probe;
    // The flag has to be looked at from inside a listener, because it is down again by the time a
    // load or switch returns.
    p.apvts.addParameterListener ("stage1_filterMode", &probe);

    // Each of the four steps must move the parameter for the listener to hear it: to 3, to slot
    // B's Init value, to 5 and to 7. The lower bound of 4 calls below rests on this.
    ASSERT_EQ (p.getPresetManager().loadPreset (makeDocument ({ { "stage1_filterMode", "3" } }), OrvanePresets::custom,
                                                {}, {}),
               0);
    ASSERT_TRUE (p.getPresetManager().switchToSlot (false));
    // This has to come after the switch to slot B, which stores the live 3 in slot A's snapshot
    // and would overwrite an earlier 5.
    ProcessorProbe (p).slotASnapshot["stage1_filterMode"] = 5.0f;
    ASSERT_TRUE (p.getPresetManager().switchToSlot (true));
    EXPECT_NEAR (raw (p, "stage1_filterMode"), 5.0f, 0.02f);

    // Editing the saved state as XML and wrapping it again sends the new value through the same
    // block format that a host hands back.
    auto xml = stateXml (p);
    xml->getChildByAttribute ("id", "stage1_filterMode")->setAttribute ("value", 7.0);
    ASSERT_TRUE (restore (p, blockFromXml (*xml)));
    EXPECT_NEAR (raw (p, "stage1_filterMode"), 7.0f, 0.02f);

    EXPECT_GE (probe.calls, 4);
    EXPECT_EQ (probe.callsWithoutFlag, 0);
    EXPECT_FALSE (g_isApplyingBulkState);
    // The probe is declared after the processor and so is destroyed first; the processor must not
    // keep a pointer to it.
    p.apvts.removeParameterListener ("stage1_filterMode", &probe);
}

// Presets load over the state a freshly built processor's tree holds: the same tree,
// child for child and value for value, built from the parameters alone.
TEST (PresetManager, DefaultStateIsWhatAFreshProcessorHolds)
{
    TheOrvaneAudioProcessor p;
    // Makes the live state differ from the defaults, so a mere copy of p's own tree would fail the
    // comparison.
    edit (p, "stage1_gainDb", 6.0f);
    TheOrvaneAudioProcessor fresh { TheOrvaneAudioProcessor::ScratchInstanceTag {} };
    const auto expected = fresh.apvts.copyState();
    const auto built = p.getPresetManager().defaultParameterState();
    // The child count and the XML text make a mismatch readable; isEquivalentTo then compares the
    // trees themselves.
    EXPECT_EQ (built.getNumChildren(), expected.getNumChildren());
    EXPECT_EQ (built.toXmlString(), expected.toXmlString());
    EXPECT_TRUE (built.isEquivalentTo (expected));
}

// A host may load a preset or a state on a thread of its own while the message thread
// runs the timers: nothing a load builds and drops may have a timer the message thread
// could still be running (the race detector watches this one).
TEST (PresetManagerThreads, LoadsOffTheMessageThreadWhileTimersRun)
{
    TheOrvaneAudioProcessor p;
    std::atomic<bool> done { false };
    std::thread loader (
        [&]
        {
            // The values alternate, so consecutive loads differ. The last index, 39, is odd and
            // leaves spread at 1.0, the value checked at the end.
            for (int i = 0; i < 40; ++i)
                p.getPresetManager().loadPreset (makeDocument ({ { "spread", i % 2 == 0 ? "2.0" : "1.0" } }),
                                                 OrvanePresets::user, "Busy.tovpreset", "Busy");
            // Set after the last load, so the message loop below keeps running for as long as
            // presets are being loaded.
            done = true;
        });
    // Dispatches for about 5 ms at a time, so timer callbacks run on this thread during the loads
    // and the end is still noticed soon.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // The flag is set before the thread function returns, so the thread still has to be joined;
    // destroying a joinable std::thread ends the program.
    loader.join();
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("spread")->load(), 1.0f);
}
