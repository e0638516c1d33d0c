/*
 * Drives a PresetStripComponent against a live processor and checks what it shows and what it
 * changes. The fixture gives each test a processor, a scratch folder for user presets and a hosted
 * strip; tests then click the buttons, load entries directly or rewrite the active preset
 * identity, and read the label and tooltip back. The strip shows its own loads and saves at once,
 * while edits to parameters, identity or files show only after a tick. The menu tests go from the
 * ordered preset list to menu ids, and from a chosen id back to a load.
 */
#include "presets/FactoryPresetRegistry.h"
#include "presets/UserPresetListingCache.h"
#include "presets/PresetTestSupport.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PresetStripComponent.h"
#include "ui/shell/SaveAsDialogContent.h"

#include <thread>

using namespace EditorTest;
using Entry = PresetStripComponent::PresetListEntry;

namespace
{
const juce::String kInitDescription { "A neutral pass-through starting point with all processing stages inactive." };
const juce::String kCustomTooltip { "The current settings do not exactly match a saved preset." };

// Name and description go into XML attributes unescaped, so callers must pass text without quotes,
// ampersands or angle brackets. The preset's shown name comes from here and not from the file
// name, which lets tests make the two differ.
juce::String userPreset (const juce::String& name, const juce::String& description = {},
                         const juce::String& spread = "2")
{
    return PresetTestSupport::makeDocument ({ { "spread", spread } }, "schemaVersion=\"1\"",
                                            "<Metadata name=\"" + name + "\" category=\"Mine\" description=\""
                                                + description + "\"/>");
}

// Tests share one strip and one processor, and may reset the strip early: resetting the empty
// pointer again in TearDown does nothing.
struct PresetStripTest : ProcessorFixture
{
    PresetTestSupport::ScopedUserFolder folder;
    std::unique_ptr<PresetStripComponent> strip;
    PanelHost panelHost;
    // Counts the strip's failure callbacks, so a test can tell a refused load from one that
    // happened to change nothing.
    int loadFailures = 0;

    void SetUp() override
    {
        // The base goes first because it provides the processor that the strip is built on.
        ProcessorFixture::SetUp();
        strip = std::make_unique<PresetStripComponent> (*processor);
        strip->onPresetLoadFailed = [this] { ++loadFailures; };
        panelHost.host (*strip, { 4, 4, 224, 22 });
    }

    void TearDown() override
    {
        // The strip was constructed with a reference to the processor, so it has to go before the
        // base tears that down.
        strip.reset();
        ProcessorFixture::TearDown();
    }

    // Returned by reference on purpose: tests overwrite origin, key and reference snapshot through
    // it to reach states without loading anything. The strip does not notice such writes until the
    // next tick.
    PresetManager::PresetIdentity& identity() { return processor->getPresetManager().activeIdentity(); }
    juce::String label() { return strip->getNameButton().getButtonText(); }
    juce::String tooltip() { return strip->getNameButton().getTooltip(); }
    // Calls the click handler directly, so the step is complete on return, without a mouse event
    // or a message loop.
    void previous() { strip->getPreviousButton().onClick(); }
    void next() { strip->getNextButton().onClick(); }

    // The label after the next refresh.
    juce::String refreshedLabel()
    {
        tick (*strip);
        return label();
    }
};

juce::StringArray keysOf (const std::vector<Entry>& list)
{
    juce::StringArray keys;
    for (const auto& e : list)
        keys.add (e.key);
    return keys;
}
} // namespace

// Also pins the layout. At the hosted width of 224 the two arrows take 20 each and the two gaps 4
// each, which leaves 224 - 40 - 8 = 176 for the name.
TEST_F (PresetStripTest, ShowsTheLoadedPresetAndItsDescription)
{
    EXPECT_EQ (label(), "Init");
    EXPECT_EQ (tooltip(), kInitDescription);
    EXPECT_EQ (strip->getNameButton().getDescription(), "Init");
    EXPECT_EQ (strip->getPreviousButton().getBounds(), juce::Rectangle<int> (0, 0, 20, 22));
    EXPECT_EQ (strip->getNameButton().getBounds(), juce::Rectangle<int> (24, 0, 176, 22));
    EXPECT_EQ (strip->getNextButton().getBounds(), juce::Rectangle<int> (204, 0, 20, 22));

    // Narrow strips never give a child a negative width.
    strip->setSize (48, 22);
    // At 48 wide the arrows and gaps use everything: 20 + 4 + 0 + 4 + 20, so the name gets exactly
    // zero.
    EXPECT_EQ (strip->getNextButton().getBounds(), juce::Rectangle<int> (28, 0, 20, 22));
    EXPECT_EQ (strip->getNameButton().getWidth(), 0);
    strip->setSize (10, 22);
    // Below the width of one arrow, the previous button takes all that is left and the others get
    // nothing.
    EXPECT_EQ (strip->getPreviousButton().getWidth(), 10);
    EXPECT_EQ (strip->getNextButton().getWidth(), 0);
    EXPECT_EQ (strip->getNameButton().getWidth(), 0);
}

// The mark follows the current values against the identity's reference: beyond
// 0.0001 for continuous values, by rounded value for discrete ones, never for
// the bypass, a value the reference lacks or a value that is not a number.
TEST_F (PresetStripTest, ModifiedMarkRules)
{
    // The discrete cases need a reference of 2 to deviate from. Capturing right after the edit
    // makes the edited values the reference, so the label starts without a mark.
    PresetTestSupport::edit (*processor, "stage1_filterMode", 2.0f);
    processor->getPresetManager().captureReferenceSnapshot();
    ASSERT_EQ (refreshedLabel(), "Init");

    const auto spread = value ("spread");
    struct Case
    {
        const char* what;
        const char* id;
        float reference;
        bool marked;
    };
    // Each case moves the reference and leaves the parameter alone, which allows values a
    // parameter could not hold, such as 2.4 for a discrete one or NaN. The halves pin the rounding
    // direction: 1.5 and 2.5 go to 2 and 3, so only the second differs from the current 2.
    // Rounding halves to even would turn both into 2 and lose that mark.
    const Case cases[] = {
        { "continuous within 0.0001", "spread", spread + 0.00009f, false },
        { "continuous beyond 0.0001", "spread", spread + 0.00012f, true },
        { "continuous below by more", "spread", spread - 0.5f, true },
        { "discrete 2 against 2.4", "stage1_filterMode", 2.4f, false },
        { "discrete 2 against 2.6", "stage1_filterMode", 2.6f, true },
        { "discrete 2 against 1.5 (rounds to 2)", "stage1_filterMode", 1.5f, false },
        { "discrete 2 against 2.5 (rounds to 3)", "stage1_filterMode", 2.5f, true },
        { "bypass", "pluginBypass", 1.0f, false },
        { "not a number", "spread", std::numeric_limits<float>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
    {
        // A copy, put back at the end of each round; otherwise one case's deviation would still
        // mark the label in the next.
        const auto saved = identity().referenceSnapshot;
        identity().referenceSnapshot[c.id] = c.reference;
        EXPECT_EQ (refreshedLabel(), c.marked ? "Init *" : "Init") << c.what;
        EXPECT_EQ (strip->getNameButton().getDescription(), label()) << c.what;
        identity().referenceSnapshot = saved;
    }

    // Every parameter but the bypass marks, whichever others the reference lacks.
    const auto full = identity().referenceSnapshot;
    // Each id is tried twice: first as the only entry in the reference, then as the only deviating
    // entry in a full one. An offset of 1 is beyond the continuous tolerance and also changes a
    // rounded value, so the same step works for both kinds of parameter.
    for (const auto& id : OrvanePresets::getPresetEligibleParameterIDs (*processor))
    {
        identity().referenceSnapshot = { { id, full.at (id) + 1.0f } };
        EXPECT_EQ (refreshedLabel(), "Init *") << id;
        identity().referenceSnapshot = full;
        identity().referenceSnapshot[id] += 1.0f;
        EXPECT_EQ (refreshedLabel(), "Init *") << id;
    }
    identity().referenceSnapshot = full;

    // Moving a parameter away and back; a parameter the reference lacks never marks.
    PresetTestSupport::edit (*processor, "spread", 2.0f);
    EXPECT_EQ (refreshedLabel(), "Init *");
    // The mark is worked out from values and not from the fact that an edit happened, so returning
    // to the old value clears it.
    PresetTestSupport::edit (*processor, "spread", spread);
    EXPECT_EQ (refreshedLabel(), "Init");
    PresetTestSupport::edit (*processor, "pluginBypass", 1.0f);
    // With its entry erased there is nothing to compare focusHz with, so the edit to 300 stays
    // unmarked. The bypass is still on at this point and must not mark either.
    identity().referenceSnapshot.erase ("focusHz");
    PresetTestSupport::edit (*processor, "focusHz", 300.0f);
    EXPECT_EQ (refreshedLabel(), "Init");
}

// Without a preset ("Custom", or nothing loaded yet) previous and next both
// start from the first entry of the list.
TEST_F (PresetStripTest, CustomSettingsStepToTheFirstEntry)
{
    // Puts a user preset at the end of the list, so a previous button that wrapped from "nothing"
    // to the last entry would show Alpha and fail.
    folder.write ("a.tovpreset", userPreset ("Alpha"));
    for (const auto origin : { OrvanePresets::custom, OrvanePresets::none })
        for (const bool forward : { false, true })
        {
            // Reset in every round, because the step at the end of the round before has loaded
            // Init and filled the identity again.
            identity().origin = origin;
            identity().setKeyAndDisplayName ({}, {});
            tick (*strip);
            EXPECT_EQ (label(), "Custom");
            EXPECT_EQ (tooltip(), kCustomTooltip);

            forward ? next() : previous();
            EXPECT_EQ (identity().origin, OrvanePresets::factory);
            EXPECT_EQ (identity().key, "Init");
            EXPECT_EQ (label(), "Init") << "shown at once, not at the next refresh";
        }
}

// Previous and next walk the whole ordered list and wrap at both ends.
TEST_F (PresetStripTest, StepsThroughEveryPresetAndWraps)
{
    // File names and preset names sort in opposite directions here, so beta at the end shows that
    // the list is ordered by display name.
    folder.write ("1.tovpreset", userPreset ("beta"));
    folder.write ("2.tovpreset", userPreset ("Alpha"));
    const auto list = strip->buildOrderedPresetList();
    ASSERT_EQ (list.front().key, "Init");
    ASSERT_EQ (list.back().displayName, "beta");

    juce::StringArray visited;
    // Starting on Init at index 0, step i lands on index i + 1, and the last step wraps to 0. The
    // keys visited are therefore the list with its first entry moved to the end, which is how the
    // expected array is built below.
    for (size_t i = 0; i < list.size(); ++i)
    {
        next();
        visited.add (identity().key);
        EXPECT_EQ (label(), list[(i + 1) % list.size()].displayName);
    }
    auto expected = keysOf (list);
    expected.move (0, expected.size() - 1);
    EXPECT_EQ (visited, expected);
    EXPECT_EQ (loadFailures, 0);

    previous();
    EXPECT_EQ (label(), "beta") << "previous on the first entry goes to the last";
    previous();
    EXPECT_EQ (label(), "Alpha");
    // Stepping has loaded every preset in the list by now, and none of those loads may leave an
    // undo step.
    EXPECT_EQ (undoSteps(), 0);
}

// A user preset whose file went away keeps its name; its tooltip becomes
// "User preset."; stepping starts again from the first entry; choosing the gone
// entry fails without changing anything.
TEST_F (PresetStripTest, DeletedUserPresetFile)
{
    const auto file = folder.write ("Mine.tovpreset", userPreset ("Mine", "Bright and wide"));
    // Fields are origin, key, display name and category. For a user preset the key is its file
    // name, extension included.
    const Entry mine { OrvanePresets::user, "Mine.tovpreset", "Mine", "Mine" };
    strip->loadEntry (mine);
    ASSERT_EQ (label(), "Mine");
    EXPECT_EQ (tooltip(), "Bright and wide");

    ASSERT_TRUE (file.deleteFile());
    // Edited before the fingerprint is taken, so a failed load that reset the parameters would
    // show up as a difference. The same edit causes the mark in "Mine *" below.
    PresetTestSupport::edit (*processor, "focusHz", 300.0f);
    const auto before = PresetTestSupport::fingerprint (*processor);
    strip->loadEntry (mine);
    EXPECT_EQ (loadFailures, 1);
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);

    EXPECT_EQ (refreshedLabel(), "Mine *");
    EXPECT_EQ (tooltip(), "User preset.");
    // The active key is no longer in the list, so there is no position to step from and next lands
    // on the first entry.
    next();
    EXPECT_EQ (identity().key, "Init");
}

// The tooltip comes from the preset's document, re-read only when the key or the
// file's time stamp or size changes; it always matches what reading the file
// directly gives.
TEST_F (PresetStripTest, TooltipFollowsThePresetFile)
{
    const auto file = folder.write ("Mine.tovpreset", userPreset ("Mine", "First words"));
    // Months count from 0 in juce::Time, so this is noon on 1 January. Fixed stamps whole seconds
    // apart make "changed" and "unchanged" independent of how fast the test runs.
    const auto t0 = juce::Time (2024, 0, 1, 12, 0);
    // Set before the load, because the load remembers the stamp the file has at that moment.
    file.setLastModificationTime (t0 - juce::RelativeTime::seconds (1));
    strip->loadEntry ({ OrvanePresets::user, "Mine.tovpreset", "Mine", "Mine" });
    EXPECT_EQ (tooltip(), "First words");

    // The stamp has to be set after the text, since writing the file updates its modification
    // time. The tick then gives the strip its chance to notice.
    const auto rewrite = [&] (const juce::String& description, juce::Time stamp)
    {
        file.replaceWithText (userPreset ("Mine", description));
        file.setLastModificationTime (stamp);
        tick (*strip);
        return tooltip();
    };
    // The tooltip was taken from the document the load read, with the file's
    // stamp of that moment: the file is not read again for it.
    EXPECT_EQ (rewrite ("Other words", t0 - juce::RelativeTime::seconds (1)), "First words");
    // One second later than the stamp noted at load, which is enough to have the file read again.
    // In the rewrite before this one, "Other words" has as many characters as "First words", so
    // size and stamp both matched and the old text stayed.
    EXPECT_EQ (rewrite ("Second words", t0), "Second words");
    EXPECT_EQ (rewrite ("", t0 + juce::RelativeTime::seconds (1)), "User preset.") << "empty description";
    EXPECT_EQ (rewrite ("Third", t0 + juce::RelativeTime::seconds (2)), "Third");

    // Unchanged key, time and size: the file is not read again.
    EXPECT_EQ (rewrite ("Forth", t0 + juce::RelativeTime::seconds (2)), "Third");

    file.deleteFile();
    tick (*strip);
    EXPECT_EQ (tooltip(), "User preset.");
    folder.write ("Mine.tovpreset", userPreset ("Mine", "Back again"));
    tick (*strip);
    EXPECT_EQ (tooltip(), "Back again");

    // Factory presets: the description, also after another preset was shown.
    strip->loadEntry ({ OrvanePresets::factory, "Init", "Init", "Init" });
    EXPECT_EQ (tooltip(), kInitDescription);

    // A user preset loaded without a description.
    folder.write ("Plain.tovpreset", userPreset ("Plain"));
    strip->loadEntry ({ OrvanePresets::user, "Plain.tovpreset", "Plain", "Mine" });
    EXPECT_EQ (tooltip(), "User preset.");
}

// Walks the list once and checks three orders: Init in front, factory entries by category and then
// by name, user presets at the end.
TEST_F (PresetStripTest, OrderedListPutsInitFirstThenCategoriesThenUserPresets)
{
    folder.write ("b.tovpreset", userPreset ("b"));
    folder.write ("A.tovpreset", userPreset ("A"));
    const auto list = strip->buildOrderedPresetList();

    const auto& order = FactoryPresetRegistry::getCategoryOrder();
    ASSERT_FALSE (list.empty());
    EXPECT_EQ (list.front().key, "Init");
    // Category indices of the entries after Init must be above 0, so this start value cannot equal
    // the first one, and Init is not compared by name with its successor.
    int lastCategory = 0;
    size_t factoryEntries = 0;
    for (size_t i = 1; i < list.size(); ++i)
    {
        const auto& e = list[i];
        if (e.origin == OrvanePresets::user)
            continue;
        ++factoryEntries;
        const auto category = order.indexOf (e.category);
        // Catches two failures at once: indexOf gives -1 for a category missing from the order,
        // and 0 is not allowed after the first entry.
        ASSERT_GT (category, 0) << e.key;
        EXPECT_GE (category, lastCategory) << e.key;
        // Names are compared only inside a category; the first entry of a new one may sort before
        // its neighbour.
        if (category == lastCategory)
        {
            EXPECT_LE (list[i - 1].displayName.compareIgnoreCase (e.displayName), 0) << e.key;
        }
        lastCategory = category;
        EXPECT_EQ (e.displayName, FactoryPresetRegistry::getDisplayNameForKey (e.key));
    }
    // The loop starts after Init, hence the added 1. Equal counts show that no factory key was
    // dropped or listed twice in exchange for a larger total.
    EXPECT_EQ (factoryEntries + 1, (size_t) FactoryPresetRegistry::getAllKeys().size());

    const auto users = std::vector<Entry> (list.end() - 2, list.end());
    EXPECT_EQ (users[0].key, "A.tovpreset");
    EXPECT_EQ (users[1].key, "b.tovpreset");
    EXPECT_EQ (users[1].displayName, "b");
    EXPECT_EQ (users[1].category, "Mine");
}

namespace
{
// The menu as lines: "1 Init", "--" for a separator, "# HEADER" for a header.
juce::StringArray menuLines (const juce::PopupMenu& menu)
{
    // Besides building the lines, this expects each ordinary item to be enabled and unticked, so
    // every test that calls it also checks that no entry is highlighted as the current one.
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add ("--");
        else if (item.isSectionHeader)
            lines.add ("# " + item.text);
        else
        {
            lines.add (juce::String (item.itemID) + " " + item.text);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
        }
    }
    return lines;
}
} // namespace

// Previous, next and the menu use the ordered list built again only when the
// user presets changed; it is always the list built afresh.
TEST_F (PresetStripTest, KeptOrderedListFollowsTheUserPresets)
{
    folder.write ("a.tovpreset", userPreset ("Alpha"));
    strip->orderedPresetList();
    // The strip's first read of the folder in the background is over.
    ASSERT_TRUE (UserPresetListingCache::getInstance()->waitUntilIdle (10000));
    // Called once more after the wait so that a list changed by the finished background read is
    // settled before the next call takes the one to compare with.
    strip->orderedPresetList();
    const auto known = strip->orderedPresetList();
    EXPECT_EQ (keysOf (*known), keysOf (strip->buildOrderedPresetList()));
    // Compares the returned handles and not their contents: an equal list built anew would fail
    // here.
    EXPECT_EQ (strip->orderedPresetList(), known) << "nothing changed, nothing built";

    // Makes Alpha the current entry, so that the step below can reach b.tovpreset only if next
    // uses the list with the new file in it.
    strip->loadEntry ({ OrvanePresets::user, "a.tovpreset", "Alpha", "Mine" });
    folder.write ("b.tovpreset", userPreset ("Beta"));
    const auto added = strip->orderedPresetList();
    EXPECT_NE (added, known);
    EXPECT_EQ (keysOf (*added), keysOf (strip->buildOrderedPresetList()));
    next();
    EXPECT_EQ (identity().key, "b.tovpreset");

    // This file is not the active preset any more, but it was in the kept list, so its
    // disappearance must cause a rebuild.
    ASSERT_TRUE (folder.folder().getChildFile ("a.tovpreset").deleteFile());
    EXPECT_EQ (keysOf (*strip->orderedPresetList()), keysOf (strip->buildOrderedPresetList()));
    EXPECT_FALSE (keysOf (*strip->orderedPresetList()).contains ("a.tovpreset"));
}

// Needs no processor, since the menu is built from the given entries alone. Ids run from 1 in list
// order; separators and headers use none up, and "Save As..." takes the number after the last
// entry, so 4 entries give 5 and 6 give 7. Factory categories become upper-case headers, while
// user presets share one section whatever their category.
TEST (PresetMenu, StructureAndIdentifiers)
{
    const std::vector<Entry> factory {
        { OrvanePresets::factory, "Init", "Init", "Init" },
        { OrvanePresets::factory, "m1", "Clear", "Mix & Master" },
        { OrvanePresets::factory, "m2", "Warm", "Mix & Master" },
        { OrvanePresets::factory, "d1", "Tape", "Drift" },
    };
    auto withUsers = factory;
    withUsers.push_back ({ OrvanePresets::user, "A.tovpreset", "A", "Pads" });
    withUsers.push_back ({ OrvanePresets::user, "b.tovpreset", "b", "Keys" });

    const auto plain = PresetStripComponent::buildPresetMenu (factory);
    EXPECT_EQ (menuLines (plain.menu), juce::StringArray ({ "1 Init", "--", "# MIX & MASTER", "2 Clear", "3 Warm", "--",
                                                            "# DRIFT", "4 Tape", "--", "5 Save As..." }));
    EXPECT_EQ (plain.saveAsId, 5);

    const auto users = PresetStripComponent::buildPresetMenu (withUsers);
    EXPECT_EQ (menuLines (users.menu),
               juce::StringArray ({ "1 Init", "--", "# MIX & MASTER", "2 Clear", "3 Warm", "--", "# DRIFT", "4 Tape",
                                    "--", "# USER PRESETS", "5 A", "6 b", "--", "7 Save As..." }));
    EXPECT_EQ (users.saveAsId, 7);
    // "Save As..." has an id but no entry, so the map holds the 6 presets only.
    EXPECT_EQ (users.entries.size(), 6u);
    EXPECT_EQ (users.entries.at (6).key, "b.tovpreset");
    EXPECT_EQ (users.entries.at (1).key, "Init");
}

// The whole library as the menu offers it, with and without user presets.
TEST_F (PresetStripTest, MenuOfTheFactoryLibrary)
{
    juce::StringArray expected { "1 Init", "--", "# MIX & MASTER" };
    int id = 2;
    // Appends one section and keeps the running id. The first call passes no header because the
    // expected lines already begin with it. Names are decoded as UTF-8 since one of them contains
    // a dash outside ASCII.
    const auto section = [&] (const char* header, std::initializer_list<const char*> names)
    {
        if (header != nullptr)
            expected.addArray ({ "--", juce::String ("# ") + header });
        for (auto* name : names)
            expected.add (juce::String (id++) + " " + juce::String::fromUTF8 (name));
    };
    section (nullptr, { "Clear Path", "Countercurrent", "Low Gravity", "Open Air", "Quiet Presence", "Soft Exchange",
                        "Still Light", "Warm Frame" });
    section ("MOTION",
             { "Full Light", "Magnetic Push/Pull", "Orbit Array", "Passing Light", "Phase Garden", "Rubber Clock",
               "Signal Scanner", "Slow Bloom", "Stereo Fracture", "Stereo Helix", "Vowel Current" });
    section ("SIDECHAIN",
             { "Breathing Focus \xe2\x80\x94 Internal", "External Push (SC)", "Program Chase", "Steady Hand" });
    section ("DRIFT", { "Parallel Lines", "Soft Machine", "Warped Memory" });
    section ("SOUND DESIGN", { "Broken Transmission", "Event Horizon", "Program Destroyer", "Spectral Guillotine" });
    // Init plus 8, 11, 4, 3 and 4 names make 31 entries, so 32 is the next free id. The literal
    // ids below depend on this.
    ASSERT_EQ (id, 32);

    // Copied before the user section is appended, because without user presets "Save As..."
    // directly follows the factory entries.
    auto withoutUsers = expected;
    withoutUsers.addArray ({ "--", "32 Save As..." });
    EXPECT_EQ (menuLines (PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList()).menu), withoutUsers);

    folder.write ("second.tovpreset", userPreset ("b"));
    folder.write ("first.tovpreset", userPreset ("A"));
    expected.addArray ({ "--", "# USER PRESETS", "32 A", "33 b", "--", "34 Save As..." });
    const auto built = PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList());
    EXPECT_EQ (menuLines (built.menu), expected);
    EXPECT_EQ (built.entries.at (33).key, "second.tovpreset");
    EXPECT_EQ (built.saveAsId, 34);
}

// Follows a menu id through to its effect on the processor, for ids that belong to a preset and
// ids that belong to nothing.
TEST_F (PresetStripTest, MenuResultsLoadSaveOrDoNothing)
{
    folder.write ("Mine.tovpreset", userPreset ("Mine", {}, "3"));
    const auto built = PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList());
    // The only user preset is the last entry, and "Save As..." is numbered straight after it.
    const auto mineId = built.saveAsId - 1;
    ASSERT_EQ (built.entries.at (mineId).displayName, "Mine");

    const auto before = PresetTestSupport::fingerprint (*processor);
    // Becomes null by itself when the strip is deleted, which is what lets a late menu result be
    // recognised further down.
    juce::Component::SafePointer<PresetStripComponent> safe (strip.get());
    // A JUCE menu reports 0 when it is dismissed without a choice; the other two lie outside the
    // ids handed out.
    for (const auto result : { 0, built.saveAsId + 1, -3 })
        PresetStripComponent::handleMenuResult (safe, built.entries, built.saveAsId, result);
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);

    PresetStripComponent::handleMenuResult (safe, built.entries, built.saveAsId, mineId);
    EXPECT_EQ (label(), "Mine");
    EXPECT_FLOAT_EQ (value ("spread"), 3.0f);

    // A result that arrives after the strip is gone is ignored.
    strip.reset();
    const auto after = PresetTestSupport::fingerprint (*processor);
    // Id 1 is Init while Mine is loaded, so a load that still went through would alter the
    // fingerprint.
    PresetStripComponent::handleMenuResult (safe, built.entries, built.saveAsId, 1);
    PresetStripComponent::handleMenuResult (safe, built.entries, built.saveAsId, built.saveAsId);
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), after);
}

// The suggested name comes from the loaded preset and not from the entry: the entries here carry
// empty names, and the expected text differs from the key or file name in both cases.
TEST_F (PresetStripTest, SaveAsStartsFromThePresetName)
{
    EXPECT_EQ (strip->initialSaveName(), "Init");
    strip->loadEntry ({ OrvanePresets::factory, "Magnetic Push-Pull", "", "" });
    EXPECT_EQ (strip->initialSaveName(), "Magnetic Push/Pull");
    folder.write ("Mine.tovpreset", userPreset ("My Own"));
    strip->loadEntry ({ OrvanePresets::user, "Mine.tovpreset", "", "" });
    EXPECT_EQ (strip->initialSaveName(), "My Own");
    for (const auto origin : { OrvanePresets::custom, OrvanePresets::none })
    {
        // Only the origin changes, so the identity still holds the name "My Own"; the fallback
        // must go by origin and ignore that leftover.
        identity().origin = origin;
        EXPECT_EQ (strip->initialSaveName(), "My Preset");
    }
}

// A save makes the new file the active slot's preset, shown as typed without a
// mark; the other slot, the slot snapshots and the undo history stay.
TEST_F (PresetStripTest, SavingMakesTheFileTheActiveSlotsPreset)
{
    // Runs once per slot, saving under the same name both times, so the second round also covers a
    // file name that is already taken.
    for (const bool slotA : { true, false })
    {
        processor->getPresetManager().switchToSlot (slotA);
        PresetTestSupport::edit (*processor, "spread", slotA ? 2.0f : 3.0f);
        // Held as a copy, so it keeps the state from before the save; the later look at the same
        // slot is compared against it.
        const auto other = processor->getPresetManager().identityForSlot (! slotA);
        const auto snapshots = std::make_pair (ProcessorProbe (*processor).slotASnapshot,
                                               ProcessorProbe (*processor).slotBSnapshot);
        const auto steps = undoSteps();
        // Makes sure there is history to lose, otherwise the equal count after the save would
        // prove nothing.
        ASSERT_GT (steps, 0);

        const juce::String typed = "Night: Drive?";
        strip->saveUserPreset (typed);

        // The colon and question mark are left out of the file name, giving "Night Drive". In the
        // second round that file exists, so " (2)" is added and the first save is not overwritten.
        // The display name keeps the text as typed.
        const auto expectedFile = slotA ? "Night Drive.tovpreset" : "Night Drive (2).tovpreset";
        EXPECT_TRUE (folder.folder().getChildFile (expectedFile).existsAsFile());
        EXPECT_EQ (identity().origin, OrvanePresets::user);
        EXPECT_EQ (identity().key, expectedFile);
        EXPECT_EQ (identity().displayName, typed);
        EXPECT_EQ (label(), typed);
        EXPECT_EQ (processor->apvts.state.getProperty ("currentPresetKey").toString(), expectedFile);

        const auto& untouched = processor->getPresetManager().identityForSlot (! slotA);
        EXPECT_EQ (untouched.origin, other.origin);
        EXPECT_EQ (untouched.key, other.key);
        EXPECT_EQ (untouched.referenceSnapshot, other.referenceSnapshot);
        EXPECT_EQ (
            std::make_pair (ProcessorProbe (*processor).slotASnapshot, ProcessorProbe (*processor).slotBSnapshot),
            snapshots);
        EXPECT_EQ (undoSteps(), steps);
    }

    // Both saves are in the next menu, and undo still reaches the edit before the save.
    const auto built = PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList());
    // User presets are the last entries before "Save As...", so the two saves sit at the two ids
    // below it. Both have the same display name, so the keys are sorted here to avoid relying on
    // which comes first.
    juce::StringArray saved (built.entries.at (built.saveAsId - 2).key, built.entries.at (built.saveAsId - 1).key);
    saved.sort (false);
    EXPECT_EQ (saved, juce::StringArray ("Night Drive (2).tovpreset", "Night Drive.tovpreset"));
    // Reverts the spread edit made in the second round. The reference is the state that was saved,
    // so the values now differ from it and the mark appears.
    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_EQ (refreshedLabel(), "Night: Drive? *");
}

// A host restores the state on its own thread and the user saves a preset before
// the message thread has taken the restore up: the save comes after the restore,
// so the saved file is the preset from then on, and the host's next save on its
// own thread already names it.
TEST_F (PresetStripTest, SavingRightAfterAHostThreadRestoreNamesTheSavedPreset)
{
    juce::MemoryBlock restoredBlock;
    {
        // A separate processor supplies the state block, so the tested one has not seen this
        // preset before the restore.
        TheOrvaneAudioProcessor source;
        const juce::String key = "Magnetic Push-Pull";
        source.getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey (key), OrvanePresets::factory, key,
                                              {});
        source.getStateInformation (restoredBlock);
    }
    // Joining at once means the restore call has returned, yet no messages have been pumped on
    // this thread, so whatever it left for the message thread is still waiting when the save
    // starts.
    std::thread ([&] { processor->setStateInformation (restoredBlock.getData(), (int) restoredBlock.getSize()); })
        .join();

    strip->saveUserPreset ("After");
    juce::MemoryBlock saved;
    // Taken before any message is pumped: the name must already be right in what the host reads,
    // without help from the message loop.
    std::thread ([&] { processor->getStateInformation (saved); }).join();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("currentPresetKey"), "After.tovpreset");

    // Gives work left over from the restore its chance to run. If it were applied now, the key
    // would fall back to the restored factory preset.
    pumpMessages (20);
    EXPECT_EQ (identity().key, "After.tovpreset");
    EXPECT_EQ (processor->apvts.state.getProperty ("currentPresetKey").toString(), "After.tovpreset");
}
