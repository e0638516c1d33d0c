#include "PresetTestSupport.h"

#include "presets/UserPresetWriter.h"

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PresetTestSupport;

namespace
{
struct UserPresetWriterTest : ::testing::Test
{
    std::unique_ptr<TheOrvaneAudioProcessor> processor = std::make_unique<TheOrvaneAudioProcessor>();
    ScopedUserFolder folder;

    std::optional<juce::File> save (const juce::String& typedName)
    {
        return UserPresetWriter::save (*processor, processor->apvts, typedName);
    }

    // Every name in the folder, hidden ones included.
    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    return juce::XmlDocument::parse (file.loadFileAsString());
}
} // namespace

// Whatever is typed, the file lands directly in the user folder under a cleaned
// name, while the document keeps the name exactly as typed.
TEST_F (UserPresetWriterTest, FileNamesAreCleanedAndStayInsideTheFolder)
{
    struct Case
    {
        juce::String typed;
        juce::String base;
    };
    const Case cases[] = {
        { "Bright: A/B?", "Bright AB" },
        { "  Spaced out.. ", "Spaced out" },
        { "...", "Preset" },
        { "???", "Preset" },
        { "   ", "Preset" },
        { "<x>|\"y\"*\\z", "xyz" },
        { ".hidden", ".hidden" },
        { "..", "Preset" },
        { "../../etc/passwd", "....etcpasswd" },
        { "~/evil", "evil" },
        { "~ ~name", "name" },
        { "Tab\tand\nline\r\x7f end", "Tabandline end" },
        { juce::String::fromUTF8 ("C1\xc2\x85 control"), "C1 control" },
        { juce::String::fromUTF8 ("Ch\xc3\xb6rus \xe2\x9c\x93"),
          juce::String::fromUTF8 ("Ch\xc3\xb6rus \xe2\x9c\x93") },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (UserPresetWriter::fileNameBaseFor (c.typed), c.base) << c.typed;

        const auto file = save (c.typed);
        ASSERT_TRUE (file.has_value()) << c.typed;
        EXPECT_EQ (file->getParentDirectory(), folder.folder()) << c.typed;
        EXPECT_TRUE (file->getFileName().startsWith (c.base)) << file->getFileName();

        auto metadata = OrvanePresets::readMetadata (*parseFile (*file));
        ASSERT_TRUE (metadata.has_value());
        EXPECT_EQ (metadata->name, c.typed);
    }

    // Hidden names and names with control characters are listed under the typed name.
    juce::StringArray listed;
    for (const auto& entry : UserPresetStore::listUserPresets())
        listed.add (entry.name);
    for (const auto& c : cases)
        EXPECT_TRUE (listed.contains (c.typed)) << c.typed;
    EXPECT_EQ (listed.size(), (int) std::size (cases));
}

TEST_F (UserPresetWriterTest, DocumentHoldsEveryEligibleValueInHostOrder)
{
    edit (*processor, "spread", 2.5f);
    edit (*processor, "stage3_filterMode", 7.0f);
    edit (*processor, "pluginBypass", 1.0f);

    const auto file = save ("Written");
    ASSERT_TRUE (file.has_value());

    const auto text = file->loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TheOrvanePreset"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    auto root = parseFile (*file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("schemaVersion"), "1");
    EXPECT_EQ (root->getStringAttribute ("pluginVersion"), "1.0.4");
    auto* meta = root->getChildByName ("Metadata");
    ASSERT_NE (meta, nullptr);
    EXPECT_EQ (meta->getStringAttribute ("category"), "Uncategorized");
    EXPECT_EQ (meta->getStringAttribute ("author"), "User");
    EXPECT_FALSE (meta->hasAttribute ("description"));

    juce::StringArray ids;
    for (auto* param : root->getChildByName ("Parameters")->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        ids.add (id);
        EXPECT_EQ ((float) param->getDoubleAttribute ("value"), raw (*processor, id)) << id;
    }
    EXPECT_EQ (ids.size(), 291);
    EXPECT_EQ (ids, OrvanePresets::getPresetEligibleParameterIDs (*processor));
    EXPECT_FALSE (ids.contains ("pluginBypass"));

    // What was written loads back to the same values.
    TheOrvaneAudioProcessor other;
    ASSERT_EQ (other.getPresetManager().loadPreset (text, OrvanePresets::user, file->getFileName(), {}), 0);
    EXPECT_EQ (OrvanePresets::captureEligibleSnapshot (other, other.apvts),
               OrvanePresets::captureEligibleSnapshot (*processor, processor->apvts));
}

// An existing file or folder is never replaced: the base name, then " (2)" up to
// " (999)"; with all of them taken the save fails and writes nothing.
TEST_F (UserPresetWriterTest, TakenNamesAreSkippedAndNeverReplaced)
{
    folder.write ("Same (2).tovpreset", "someone else's file");
    folder.folder().getChildFile ("Same (3).tovpreset").createDirectory();

    juce::StringArray written;
    for (int i = 0; i < 3; ++i)
        if (auto file = save ("Same"))
            written.add (file->getFileName());

    EXPECT_EQ (written, juce::StringArray ({ "Same.tovpreset", "Same (4).tovpreset", "Same (5).tovpreset" }));
    EXPECT_EQ (folder.folder().getChildFile ("Same (2).tovpreset").loadFileAsString(), "someone else's file");

    EXPECT_EQ (UserPresetWriter::candidateFileName ("Full", 1), "Full.tovpreset");
    EXPECT_EQ (UserPresetWriter::candidateFileName ("Full", 999), "Full (999).tovpreset");
    for (int n = 1; n <= UserPresetWriter::kHighestNumber; ++n)
        ASSERT_TRUE (folder.folder().getChildFile (UserPresetWriter::candidateFileName ("Full", n)).create().wasOk());
    const auto before = namesInFolder();

    EXPECT_FALSE (save ("Full").has_value());
    EXPECT_EQ (namesInFolder(), before);
    EXPECT_EQ (folder.folder().getChildFile ("Full.tovpreset").getSize(), 0);
}

#if ! JUCE_WINDOWS
// A name taken although a plain check finds nothing there (a dangling link, or a
// file another instance writes between the check and the final step) is not
// replaced either.
TEST_F (UserPresetWriterTest, NameTakenAtTheLastMomentIsSkipped)
{
    folder.folder().createDirectory();
    const auto dangling = folder.folder().getChildFile ("Late.tovpreset");
    ASSERT_EQ (::symlink ("/nonexistent/orvane-target", dangling.getFullPathName().toRawUTF8()), 0);

    const auto file = UserPresetWriter::writeToFreeFile (folder.folder(), "Late", "text");
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (file->getFileName(), "Late (2).tovpreset");
    EXPECT_TRUE (dangling.isSymbolicLink());
}
#endif

// A temporary file never shows in the listing, even a complete one that a crash
// left behind before it got its final name.
TEST_F (UserPresetWriterTest, TemporaryFilesAreNeverListed)
{
    folder.folder().createDirectory();
    const auto leftOver = UserPresetWriter::makeTemporaryFile (folder.folder());
    EXPECT_EQ (leftOver.getParentDirectory(), folder.folder());
    EXPECT_TRUE (leftOver.getFileName().startsWithChar ('.'));
    ASSERT_TRUE (
        leftOver.replaceWithText (UserPresetWriter::createDocumentText (*processor, processor->apvts, "Crashed")));
    ASSERT_TRUE (UserPresetStore::readPresetXml (leftOver).has_value()) << "a complete document";

    ASSERT_TRUE (save ("Saved").has_value());
    juce::StringArray listed;
    for (const auto& entry : UserPresetStore::listUserPresets())
        listed.add (entry.name);
    EXPECT_EQ (listed, juce::StringArray ({ "Saved" }));

    // The save itself leaves only the preset file.
    EXPECT_EQ (namesInFolder(), juce::StringArray (leftOver.getFileName(), "Saved.tovpreset"));
}

#if JUCE_LINUX
namespace
{
// Makes the user folder one that cannot take a preset, in one of several ways;
// a way this process cannot set up (a mount without the right to mount, a
// read-only folder for a process that may write anywhere) is skipped.
struct FailingFolder
{
    const char* name;
    std::function<bool (const juce::File& folder)> setUp;
    std::function<void (const juce::File& folder)> tearDown;
};

rlimit savedFileSizeLimit {};
// Half a preset document: the stream takes it all into its buffer and meets the
// limit only when it flushes, where a short write does not mark the stream failed.
rlim_t fileSizeLimit = 4096;

const FailingFolder failingFolders[] = {
    { "file where the folder should be",
      [] (const juce::File& f)
      {
          f.getParentDirectory().createDirectory();
          return f.replaceWithText ("in the way");
      },
      [] (const juce::File&) {} },
    { "file size limit (a write fails halfway)",
      [] (const juce::File& f)
      {
          f.createDirectory();
          std::signal (SIGXFSZ, SIG_IGN);
          getrlimit (RLIMIT_FSIZE, &savedFileSizeLimit);
          rlimit small = savedFileSizeLimit;
          small.rlim_cur = fileSizeLimit;
          return setrlimit (RLIMIT_FSIZE, &small) == 0;
      },
      [] (const juce::File&) { setrlimit (RLIMIT_FSIZE, &savedFileSizeLimit); } },
    { "full file system",
      [] (const juce::File& f)
      {
          f.createDirectory();
          return ::mount ("tmpfs", f.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=8k") == 0;
      },
      [] (const juce::File& f) { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); } },
    { "read-only folder",
      [] (const juce::File& f)
      {
          f.createDirectory();
          ::chmod (f.getFullPathName().toRawUTF8(), 0555);
          return ::access (f.getFullPathName().toRawUTF8(), W_OK) != 0;
      },
      [] (const juce::File& f) { ::chmod (f.getFullPathName().toRawUTF8(), 0755); } },
};
} // namespace

TEST_F (UserPresetWriterTest, AnyWriteFailureFailsAndLeavesNothingBehind)
{
    const auto documentSize =
        UserPresetWriter::createDocumentText (*processor, processor->apvts, "Lost").getNumBytesAsUTF8();
    ASSERT_LT (documentSize, 16384u);
    fileSizeLimit = (rlim_t) documentSize / 2;

    int exercised = 0;
    for (const auto& way : failingFolders)
    {
        ScopedUserFolder failing;
        const auto target = failing.folder();
        const auto ready = way.setUp (target);
        if (ready)
        {
            ++exercised;
            const auto before = target.isDirectory()
                                    ? target.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size()
                                    : -1;
            EXPECT_FALSE (UserPresetWriter::save (*processor, processor->apvts, "Lost").has_value()) << way.name;
            if (target.isDirectory())
            {
                EXPECT_EQ (target.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), before)
                    << way.name;
            }
        }
        way.tearDown (target);
        if (! ready)
            std::cout << "[ skipped  ] " << way.name << ": cannot be set up here\n";
    }
    EXPECT_GE (exercised, 2);
}
#endif

// However long the typed name, a save never reports success for a document its
// own reader would refuse: the name is cut to what a preset identity keeps, and
// the document is judged by the reader's rules before it is written.
TEST_F (UserPresetWriterTest, SavedDocumentsAlwaysReadBack)
{
    const auto typed = "y" + juce::String::repeatedString ("\"", 200000);
    const auto file = save (typed);
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (file->getFileName(), "y.tovpreset");
    const auto entry = UserPresetStore::readEntry (*file);
    ASSERT_TRUE (entry.has_value()) << "the saved file is listed and loads";
    EXPECT_EQ (entry->name, typed.substring (0, OrvanePresets::kMaxStoredTextLength));
    EXPECT_EQ (UserPresetWriter::savedNameFor (typed), entry->name);
    EXPECT_EQ (UserPresetWriter::savedNameFor ("Short"), "Short");

    const auto text = UserPresetWriter::createDocumentText (*processor, processor->apvts, "Fine");
    const auto padding = "<!--" + juce::String::repeatedString ("x", OrvanePresets::kMaxDocumentBytes) + "-->";
    EXPECT_TRUE (UserPresetWriter::readerTakes (text, "Fine"));
    EXPECT_FALSE (UserPresetWriter::readerTakes (text, "Other"));
    EXPECT_FALSE (UserPresetWriter::readerTakes (text.replace ("<Parameters>", "<Parameters>" + padding), "Fine"));
    EXPECT_FALSE (UserPresetWriter::readerTakes (text.replace ("schemaVersion=\"1\"", "schemaVersion=\"2\""), "Fine"));
}
