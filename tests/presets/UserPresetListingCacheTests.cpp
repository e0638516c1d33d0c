#include "PresetTestSupport.h"

#include "presets/UserPresetListingCache.h"

#include <sys/stat.h>

using namespace PresetTestSupport;

namespace
{
juce::String presetNamed (const juce::String& name, const juce::String& category = "Pads")
{
    return makeDocument ({ { "spread", "2" } }, "schemaVersion=\"1\"",
                         "<Metadata name=\"" + name + "\" category=\"" + category + "\"/>");
}

// A listing as lines "file|name|category", in order.
juce::StringArray linesOf (const juce::Array<UserPresetStore::UserPresetEntry>& entries)
{
    juce::StringArray lines;
    for (const auto& e : entries)
        lines.add (e.file.getFullPathName() + "|" + e.name + "|" + e.category);
    return lines;
}

juce::StringArray direct() { return linesOf (UserPresetStore::listUserPresets()); }

// A folder with every kind of file a listing meets: valid presets (names that
// differ only in case, equal names, a hidden file), files that are no presets,
// a sub-folder and a pipe named like presets, and one file larger than the
// message thread's reading budget of the caches below.
struct MixedFolder
{
    ScopedUserFolder folder;

    MixedFolder()
    {
        folder.write ("b.tovpreset", presetNamed ("beta"));
        folder.write ("a.TOVPRESET", presetNamed ("Alpha", "Keys"));
        folder.write ("twin1.tovpreset", presetNamed ("Twin"));
        folder.write ("twin2.tovpreset", presetNamed ("twin"));
        folder.write (".hidden.tovpreset", presetNamed ("Hidden"));
        folder.write ("noMetadata.tovpreset", makeDocument ({}, "schemaVersion=\"1\"", ""));
        folder.write ("schema2.tovpreset", makeDocument ({}, "schemaVersion=\"2\""));
        folder.write ("empty.tovpreset", "");
        folder.write ("other.xml", presetNamed ("Other Extension"));
        folder.write ("big.tovpreset",
                      makeDocument ({ { "spread", "2" } },
                                    "schemaVersion=\"1\" pad=\"" + juce::String::repeatedString ("p", 8000) + "\"",
                                    "<Metadata name=\"Big\" category=\"Pads\"/>"));
        folder.folder().getChildFile ("folder.tovpreset").createDirectory();
        ::mkfifo (folder.folder().getChildFile ("pipe.tovpreset").getFullPathName().toRawUTF8(), 0600);
    }
};

UserPresetListingCache::Limits smallBudget (int scanFiles = 2500) { return { 4096, scanFiles }; }
} // namespace

// Once the background reader is idle, the cached listing is the listing read
// file by file; before, it holds what is known, and never an invalid preset.
TEST (UserPresetListingCache, GivesTheDirectListingOnceIdle)
{
    MixedFolder mixed;
    const auto expected = direct();
    ASSERT_EQ (expected.size(), 6);
    EXPECT_TRUE (expected[expected.size() - 2].endsWith ("twin1.tovpreset|Twin|Pads"));
    EXPECT_TRUE (expected[expected.size() - 1].endsWith ("twin2.tovpreset|twin|Pads")) << "equal names by file name";

    for (const auto scanFiles : { 2500, 2 })
    {
        UserPresetListingCache cache (smallBudget (scanFiles));
        const auto first = cache.list();
        EXPECT_FALSE (first.complete) << "the big file is read in the background";
        for (const auto& line : linesOf (first.entries))
            EXPECT_TRUE (expected.contains (line)) << line;

        ASSERT_TRUE (cache.waitUntilIdle (10000));
        const auto known = cache.list();
        EXPECT_EQ (linesOf (known.entries), expected) << "scan limit " << scanFiles;
        EXPECT_TRUE (known.complete);
    }
}

// Any change to a file is seen: a rewrite of the same size under the same time
// stamp, a new file, a removed one; a small change right away.
TEST (UserPresetListingCache, SeesEveryChangeOnDisk)
{
    ScopedUserFolder folder;
    UserPresetListingCache cache (smallBudget());
    const auto first = folder.write ("first.tovpreset", presetNamed ("One"));
    folder.write ("second.tovpreset", presetNamed ("Two"));
    ASSERT_EQ (linesOf (cache.list().entries), direct());

    // Rewritten in place, same size, its time stamp put back.
    const auto stamp = first.getLastModificationTime();
    folder.writeBytes ("first.tovpreset", presetNamed ("Six").toStdString());
    first.setLastModificationTime (stamp);
    folder.write ("third.tovpreset", presetNamed ("Three"));
    folder.folder().getChildFile ("second.tovpreset").deleteFile();

    const auto listing = cache.list();
    EXPECT_TRUE (listing.complete);
    EXPECT_EQ (linesOf (listing.entries), direct());
    EXPECT_EQ (listing.entries[0].name, "Six");
    EXPECT_EQ (listing.entries.size(), 2);

    // A file that changed beyond the budget lists as last read until the background reader has it.
    first.replaceWithText (presetNamed ("Seven" + juce::String::repeatedString (" ", 5000)));
    const auto stale = cache.list();
    EXPECT_FALSE (stale.complete);
    EXPECT_EQ (stale.entries[0].name, "Six");
    ASSERT_TRUE (cache.waitUntilIdle (10000));
    EXPECT_EQ (linesOf (cache.list().entries), direct());
}

// A file whose name is not valid UTF-8 (as older tools write Latin-1 names)
// could not be found again from a stored key, so no listing shows it.
TEST (UserPresetListingCache, NamesThatAreNotUtf8AreLeftOut)
{
    ScopedUserFolder folder;
    folder.write ("Cafe.tovpreset", presetNamed ("Cafe"));
    const auto latin1 = folder.folder().getFullPathName().toStdString() + "/Caf\xe9.tovpreset";
    const auto text = presetNamed ("Caf\xc3\xa9").toStdString();
    {
        std::ofstream out (latin1, std::ios::binary);
        out.write (text.data(), (std::streamsize) text.size());
    }
    struct stat info;
    ASSERT_EQ (::stat (latin1.c_str(), &info), 0);

    UserPresetListingCache cache (smallBudget());
    for (const auto& lines : { direct(), linesOf (cache.list().entries) })
    {
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].endsWith ("Cafe.tovpreset|Cafe|Pads")) << lines[0];
    }
}

// Whichever way a listing is made (the folder's names taken as they were while
// the folder is unchanged, the last listing given again, or files read anew),
// it is the direct listing, and an unchanged listing keeps its version. In a
// folder too large to stamp, a few new files (a preset saved a moment ago)
// show at once; many new ones and files rewritten in place come from the
// background reader.
TEST (UserPresetListingCache, EveryWayOfListingGivesTheDirectListing)
{
    for (const auto scanFiles : { 2500, 2 })
    {
        SCOPED_TRACE ("scan limit " + std::to_string (scanFiles));
        ScopedUserFolder folder;
        for (int i = 0; i < 4; ++i)
            folder.write ("p" + juce::String (i) + ".tovpreset", presetNamed ("Preset " + juce::String (i)));

        UserPresetListingCache cache (smallBudget (scanFiles));
        // The folder's time put back, as it is a while after its last change.
        const auto settle = [&]
        { folder.folder().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)); };
        const auto listed = [&] (const char* what)
        {
            const auto listing = cache.list();
            EXPECT_TRUE (listing.complete) << what;
            EXPECT_EQ (linesOf (listing.entries), direct()) << what;
            return listing.version;
        };

        settle();
        listed ("first");
        const auto known = listed ("all known");
        EXPECT_EQ (listed ("unchanged"), known);
        EXPECT_EQ (listed ("unchanged again"), known);

        folder.write ("new.tovpreset", presetNamed ("Fresh"));
        EXPECT_NE (listed ("added"), known);
        settle();
        listed ("added, settled");
        ASSERT_TRUE (folder.folder().getChildFile ("p1.tovpreset").deleteFile());
        listed ("removed");
        settle();
        listed ("removed, settled");
        ASSERT_TRUE (
            folder.folder().getChildFile ("p2.tovpreset").moveFileTo (folder.folder().getChildFile ("p9.tovpreset")));
        listed ("renamed");
        settle();
        listed ("renamed, settled");

        // Rewritten in place: the folder itself does not change.
        folder.writeBytes ("p3.tovpreset", presetNamed ("Preset 7").toStdString());
        cache.list();
        ASSERT_TRUE (cache.waitUntilIdle (10000));
        listed ("rewritten in place");

        for (int i = 0; i < 20; ++i)
            folder.write ("many" + juce::String (i) + ".tovpreset", presetNamed ("Many " + juce::String (i)));
        const auto partial = cache.list();
        for (const auto& line : linesOf (partial.entries))
            EXPECT_TRUE (direct().contains (line)) << line;
        ASSERT_TRUE (cache.waitUntilIdle (10000));
        listed ("many new ones, once read");
    }
}
