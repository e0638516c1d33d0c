/*
 * Checks how user presets are found on disk: where their folder lies, how it is created, which
 * files count as presets and how a key becomes a file. Apart from the environment variable test,
 * each test first makes a ScopedUserFolder, fills it, then calls static UserPresetStore functions
 * that find the same folder without being passed it. Reading and listing apply different rules: a
 * document without metadata can be read but is not listed. The last test carries the text on into
 * a processor to show that it also loads.
 */
#include "PresetTestSupport.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace PresetTestSupport;

namespace
{
// The name is joined into the XML attribute unescaped, so a quote, ampersand or less-than sign in
// it would break the document.
juce::String presetNamed (const juce::String& name)
{
    return makeDocument ({ { "spread", "2" } }, "schemaVersion=\"1\"",
                         "<Metadata name=\"" + name + "\" category=\"Motion\"/>");
}
} // namespace

#if JUCE_LINUX
TEST (UserPresetStore, LinuxFolderFollowsXdgDataHome)
{
    const auto* previous = std::getenv ("XDG_DATA_HOME");
    // Copied before the first setenv, because changing the environment may invalidate the text
    // getenv points to. Afterwards the pointer serves only to tell "was set" from "was unset".
    const juce::String saved = previous != nullptr ? previous : "";

    ::setenv ("XDG_DATA_HOME", "/tmp/orvane-xdg", 1);
    EXPECT_EQ (UserPresetStore::getUserPresetDirectory().getFullPathName(),
               "/tmp/orvane-xdg/Kavrin Audio/The Orvane/Presets/User");

    // Unset or relative falls back to the home folder's share.
    const auto fallback = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                              .getChildFile (".local/share/Kavrin Audio/The Orvane/Presets/User");
    ::setenv ("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ (UserPresetStore::getUserPresetDirectory(), fallback);
    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (UserPresetStore::getUserPresetDirectory(), fallback);

    // If the variable was unset at the start, the unsetenv above has already put that state back.
    if (previous != nullptr)
        ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
}
#endif

TEST (UserPresetStore, EnsureDirectoryCreatesTheChainOrExplains)
{
    ScopedUserFolder folder;
    // A marker text, so that the check after the successful call can show that success leaves the
    // error string alone.
    juce::String error ("untouched");
    ASSERT_FALSE (folder.folder().exists());
    EXPECT_TRUE (UserPresetStore::ensureDirectoryExists (error));
    EXPECT_TRUE (folder.folder().isDirectory());
    EXPECT_EQ (error, "untouched");

    folder.folder().deleteRecursively();
    // A plain file now holds the folder's own path, so the directory cannot be created there. Only
    // the start of the message is compared; what follows the colon is left open.
    folder.folder().replaceWithText ("a file in the way");
    EXPECT_FALSE (UserPresetStore::ensureDirectoryExists (error));
    EXPECT_TRUE (
        error.startsWith ("Could not create the user preset folder at \"" + folder.folder().getFullPathName() + "\": "))
        << error;
    // With no usable folder the listing is empty.
    EXPECT_TRUE (UserPresetStore::listUserPresets().isEmpty());
}

TEST (UserPresetStore, ReadsOnlyValidRegularFiles)
{
    ScopedUserFolder folder;
    const auto valid = presetNamed ("Valid");
    folder.write ("valid.tovpreset", valid);

    struct Case
    {
        juce::String name;
        juce::String text;
        bool readable;
    };
    // The document without metadata counts as readable here, although the listing test leaves such
    // a file out. In the bomb, entities a and b refer to each other, so expanding them would never
    // end. In the huge case the padding alone is kMaxDocumentBytes long, so the markup around it
    // takes the file over that size.
    const Case cases[] = {
        { "noMetadata.tovpreset", makeDocument ({}, "schemaVersion=\"1\"", ""), true },
        { "wrongRoot.tovpreset", "<Preset schemaVersion=\"1\"/>", false },
        { "schema2.tovpreset", makeDocument ({}, "schemaVersion=\"2\""), false },
        { "empty.tovpreset", "", false },
        { "garbage.tovpreset", "\x01\x02 not xml", false },
        { "bomb.tovpreset",
          "<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]><TheOrvanePreset "
          "schemaVersion=\"1\">&a;</TheOrvanePreset>",
          false },
        { "huge.tovpreset",
          makeDocument ({}, "schemaVersion=\"1\" pad=\""
                                + juce::String::repeatedString ("p", OrvanePresets::kMaxDocumentBytes) + "\""),
          false },
    };
    const auto validFile = folder.folder().getChildFile ("valid.tovpreset");
    // The fallback text differs from the file's content, so a refused file shows up as a plain
    // mismatch instead of reading an empty optional.
    EXPECT_EQ (UserPresetStore::readPresetXml (validFile).value_or ("(none)"), validFile.loadFileAsString());
    for (const auto& c : cases)
        EXPECT_EQ (UserPresetStore::readPresetXml (folder.write (c.name, c.text)).has_value(), c.readable) << c.name;

    EXPECT_FALSE (UserPresetStore::readPresetXml (folder.folder().getChildFile ("missing.tovpreset")));
    EXPECT_FALSE (UserPresetStore::readPresetXml (folder.folder()));

#if ! JUCE_WINDOWS
    // Neither a pipe without a writer nor an endless device may block the reader.
    const auto fifo = folder.folder().getChildFile ("pipe.tovpreset");
    // Opening a pipe for reading normally waits until a writer opens it, so a reader that simply
    // opened this one would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (UserPresetStore::readPresetXml (fifo));
    const auto zero = folder.folder().getChildFile ("zero.tovpreset");
    // The device is reached through a link with a preset's name, so the kind of the link's target
    // has to decide. Refusing all links would not do, as the linked preset below must be read.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    EXPECT_FALSE (UserPresetStore::readPresetXml (zero));
    const auto linked = folder.folder().getChildFile ("linked.tovpreset");
    ASSERT_TRUE (validFile.createSymbolicLink (linked, true));
    EXPECT_TRUE (UserPresetStore::readPresetXml (linked)) << "a link to a regular file reads like the file";
#endif
}

TEST (UserPresetStore, ListingCreatesTheFolderAndSortsValidPresetsByName)
{
    ScopedUserFolder folder;
    // Listing a folder that does not exist yet gives an empty result and creates the folder as a
    // side effect.
    EXPECT_TRUE (UserPresetStore::listUserPresets().isEmpty());
    EXPECT_TRUE (folder.folder().isDirectory());

    // File names run against the preset names: sorting by file would give beta, Alpha, apple.
    folder.write ("1.tovpreset", presetNamed ("beta"));
    folder.write ("2.tovpreset", presetNamed ("Alpha"));
    folder.write ("3.tovpreset", presetNamed ("apple"));
    folder.write (".hidden.tovpreset", presetNamed ("Hidden"));
    folder.write ("noMetadata.tovpreset", makeDocument ({}, "schemaVersion=\"1\"", ""));
    // The content is a valid preset, so only the extension can keep this file out.
    folder.write ("other.xml", presetNamed ("Other Extension"));
    folder.write ("empty.tovpreset", "");
    folder.folder().getChildFile ("sub").createDirectory();
    // Valid as well, but one level down: the listing does not descend into sub-folders.
    folder.folder().getChildFile ("sub/nested.tovpreset").replaceWithText (presetNamed ("Nested"));
    folder.folder().getChildFile ("folder.tovpreset").createDirectory();
#if ! JUCE_WINDOWS
    ::mkfifo (folder.folder().getChildFile ("pipe.tovpreset").getFullPathName().toRawUTF8(), 0600);
#endif

    juce::StringArray names;
    for (const auto& entry : UserPresetStore::listUserPresets())
    {
        names.add (entry.name);
        EXPECT_EQ (entry.category, "Motion");
        EXPECT_EQ (entry.file.getParentDirectory(), folder.folder());
    }
    // Upper and lower case sort together; a plain character comparison would put Hidden before
    // apple. The file with a leading dot is listed like the others.
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "apple", "beta", "Hidden" }));
}

TEST (UserPresetStore, KeysResolveOnlyInsideTheFolder)
{
    ScopedUserFolder folder;
    // Dots are fine as part of a name, even two at the start. None of these files has been
    // written, so a key resolves whether or not its file exists.
    for (auto* key : { "Mine.tovpreset", "a..b.tovpreset", "..hidden.tovpreset", "with space.tovpreset" })
    {
        auto file = UserPresetStore::fileForKey (key);
        ASSERT_TRUE (file.has_value()) << key;
        EXPECT_EQ (file->getParentDirectory(), folder.folder()) << key;
        EXPECT_EQ (file->getFileName(), key);
    }
    // The backslash is refused even where it is a legal file name character. A leading tilde is
    // refused too, since JUCE treats such a path as absolute on POSIX systems and it would leave
    // the folder.
    for (auto* key : { "", ".", "..", "../Mine.tovpreset", "sub/Mine.tovpreset", "sub\\Mine.tovpreset", "/etc/passwd",
                       "~Mine.tovpreset", "~/Mine.tovpreset" })
        EXPECT_FALSE (UserPresetStore::fileForKey (key).has_value()) << key;
}

TEST (UserPresetStore, HandEditedPresetsWithCommentsAndInstructionsLoad)
{
    ScopedUserFolder folder;
    const juce::String xmlDeclaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    struct Case
    {
        juce::String fileName;
        juce::String text;
    };
    // The commented-out PARAM holds 1 and the real one 3, so taking the comment for data would
    // show as a wrong value. The instructions case cuts off makeDocument's own XML declaration,
    // because a second one after the start would be malformed.
    const Case accepted[] = {
        { "comments.tovpreset",
          xmlDeclaration
              + "<!-- my favourite -->\n<TheOrvanePreset schemaVersion=\"1\">\n  <!-- tweaked by hand -->\n"
                "  <Metadata name=\"Commented\" category=\"Motion\"/>\n  <Parameters>\n"
                "    <!-- <PARAM id=\"spread\" value=\"1\"/> -->\n    <PARAM id=\"spread\" value=\"3\"/>\n"
                "  </Parameters>\n</TheOrvanePreset>\n<!-- end -->\n" },
        { "cdata.tovpreset", makeDocument ({ { "spread", "3" } }, "schemaVersion=\"1\"",
                                           "<Metadata name=\"Notes\" category=\"Motion\"><![CDATA[Use with <drums> & "
                                           "bass]]></Metadata>") },
        { "instructions.tovpreset", xmlDeclaration + "<?xml-stylesheet href=\"preset.css\"?>\n"
                                        + makeDocument ({ { "spread", "3" } })
                                              .fromFirstOccurrenceOf ("?>\n", false, false)
                                              .replace ("<Parameters>", "<Parameters>\n<?editor cursor=\"3\"?>\n") },
    };
    for (const auto& c : accepted)
    {
        const auto file = folder.write (c.fileName, c.text);
        auto text = UserPresetStore::readPresetXml (file);
        ASSERT_TRUE (text.has_value()) << c.fileName;

        // A new processor for each case, so a value loaded by an earlier one cannot make a later
        // check pass.
        TheOrvaneAudioProcessor p;
        ASSERT_EQ (p.getPresetManager().loadPreset (*text, OrvanePresets::user, c.fileName, {}), 0) << c.fileName;
        EXPECT_EQ (raw (p, "spread"), 3.0f) << c.fileName;
    }

    // This declaration defines no entities, so it is refused for being there at all, not for what
    // it expands to.
    folder.write ("doctype.tovpreset",
                  "<!DOCTYPE TheOrvanePreset>\n" + makeDocument ({}).fromFirstOccurrenceOf ("?>\n", false, false));
    juce::StringArray listed;
    for (const auto& entry : UserPresetStore::listUserPresets())
        listed.add (entry.file.getFileName());
    // Listings are ordered by preset name; sorting the file names makes the comparison independent
    // of that.
    listed.sort (false);
    EXPECT_EQ (listed, juce::StringArray ({ "cdata.tovpreset", "comments.tovpreset", "instructions.tovpreset" }))
        << "a document type declaration is still refused";
}
