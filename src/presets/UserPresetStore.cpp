/*
 * Finds preset files in one user folder, reads and checks them, and turns them into entries for a
 * listing. Reading takes a single path: a size-bounded read of a regular file, then decoding,
 * parsing and the schema test, so that text, parsed root and entry all rest on the same checks.
 * Finding the names with their stamps is separate from reading the contents, which lets
 * UserPresetListingCache compare stamps and read just what changed. The folder override is state
 * shared by the whole process; the folder lookup asks it first, so it must be set before the calls
 * it is to affect.
 */
#include "presets/UserPresetStore.h"

#include "presets/OrvanePresets.h"

#include <algorithm>
#include <cstring>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
juce::File& directoryOverride()
{
    // An empty File means that no override is set, so passing one to setDirectoryOverride brings
    // the platform folder back.
    static juce::File directory;
    return directory;
}

juce::File platformDataRoot()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support");
#elif JUCE_LINUX || JUCE_BSD
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset variable gives an empty string, which is not absolute; that and a relative value
    // such as "data" both fall through to .local/share in the home folder.
    if (juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".local")
        .getChildFile ("share");
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}

// Reads at most kMaxDocumentBytes from a regular file; nothing for anything else.
std::optional<juce::MemoryBlock> readBoundedRegularFile (const juce::File& file)
{
    const auto limit = (size_t) OrvanePresets::kMaxDocumentBytes;
    juce::MemoryBlock data;

#if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > (juce::int64) limit)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return juce::MemoryBlock();
    // One byte more than the limit is asked for, so that a file that grew after the size check
    // shows up as too large in the last test.
    in.readIntoMemoryBlock (data, (ssize_t) limit + 1);
#else
    // Non-blocking open: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (! file.existsAsFile())
            return std::nullopt;
        return juce::MemoryBlock(); // exists but cannot be opened: reads as empty text
    }

    struct stat info
    {
    };
    // Asked of the open descriptor, not the path, so the type and size belong to the very file
    // that is read below even if the path is replaced meanwhile.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > (off_t) limit)
    {
        ::close (fd);
        return std::nullopt;
    }

    // Room for the size the file has now and one byte more; a file that grows
    // meanwhile is still read up to one byte over the limit, so that it is refused.
    data.setSize ((size_t) info.st_size + 1);
    size_t total = 0;
    for (;;)
    {
        // A 100-byte file gets a 101-byte block: one read takes 100 bytes, the next finds the end
        // and the loop stops. If the file grew and all 101 bytes are filled, the block is enlarged
        // once to the limit plus one; filling that as well ends the loop with a total the final
        // check refuses.
        if (total == data.getSize())
        {
            if (total > limit)
                break;
            data.setSize (limit + 1);
        }

        const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
        if (got <= 0)
            break;
        total += (size_t) got;
    }
    ::close (fd);
    // Cuts off the unused tail, so that the decoder sees just the bytes that were read.
    data.setSize (total);
#endif

    if (data.getSize() > limit)
        return std::nullopt;
    return data;
}

struct ValidDocument
{
    juce::String text;
    std::unique_ptr<juce::XmlElement> root;
};

// A file's decoded text and parsed root when it is a preset document of the
// current schema.
std::optional<ValidDocument> readValidDocument (const juce::File& file)
{
    if (file.isDirectory())
        return std::nullopt;

    auto data = readBoundedRegularFile (file);
    if (! data)
        return std::nullopt;

    // Decoded once; the screen and the parser both work on this text.
    auto text = OrvanePresets::decodeDocumentBytes (data->getData(), data->getSize());
    // This also ends the case of a file that exists but could not be opened, which arrives here as
    // an empty block.
    if (! text || text->isEmpty())
        return std::nullopt;

    auto root = OrvanePresets::parseUntrustedXml (*text);
    // The null test has to come first, since the two checks after it dereference the root.
    if (root == nullptr || ! OrvanePresets::hasTag (*root, OrvanePresets::kRootTag)
        || ! OrvanePresets::passesSchemaTest (*root))
        return std::nullopt;

    return ValidDocument { std::move (*text), std::move (root) };
}

#if ! JUCE_WINDOWS
// The extension compared as the platform's directory search compares it, letter case ignored.
bool hasPresetExtension (const char* name, size_t length)
{
    const auto* extension = OrvanePresets::kFileExtension.toRawUTF8();
    const auto extensionLength = std::strlen (extension);
    if (length < extensionLength)
        return false;

    for (size_t i = 0; i < extensionLength; ++i)
    {
        // Only the letters of the name are lowered, so the comparison relies on kFileExtension
        // being lower case. Bytes outside A to Z, among them those of multi-byte UTF-8 characters,
        // are compared as they are.
        auto c = name[length - extensionLength + i];
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
        if (c != extension[i])
            return false;
    }
    return true;
}

juce::int64 nanoseconds (const struct timespec& t) noexcept
{
    // The seconds are widened before the multiplication, so it is done in 64 bits whatever the
    // width of time_t. 5 s and 20 ns give 5000000020.
    return (juce::int64) t.tv_sec * 1000000000 + (juce::int64) t.tv_nsec;
}

// The change time is kept beside the modification time because a program can set the latter back
// after writing, while the former still moves. The file number tells a file from another one
// renamed into its place.
UserPresetStore::FileStamp stampOf (const struct stat& info) noexcept
{
    UserPresetStore::FileStamp stamp;
    stamp.regular = S_ISREG (info.st_mode);
    stamp.size = (juce::int64) info.st_size;
#if JUCE_MAC || JUCE_IOS
    stamp.modifiedNs = nanoseconds (info.st_mtimespec);
    stamp.changedNs = nanoseconds (info.st_ctimespec);
#else
    stamp.modifiedNs = nanoseconds (info.st_mtim);
    stamp.changedNs = nanoseconds (info.st_ctim);
#endif
    stamp.fileNumber = (juce::uint64) info.st_ino;
    return stamp;
}
#endif
} // namespace

juce::File UserPresetStore::getUserPresetDirectory()
{
    if (directoryOverride() != juce::File())
        return directoryOverride();

    return platformDataRoot()
        .getChildFile ("Kavrin Audio")
        .getChildFile ("The Orvane")
        .getChildFile ("Presets")
        .getChildFile ("User");
}

void UserPresetStore::setDirectoryOverride (const juce::File& directory) { directoryOverride() = directory; }

bool UserPresetStore::ensureDirectoryExists (juce::String& errorMessage)
{
    const auto directory = getUserPresetDirectory();
    if (directory.isDirectory())
        return true;

    const auto result = directory.createDirectory();
    // The folder is looked for again instead of relying on the result alone; success without a
    // folder is what selects the fixed reason text below.
    if (result.wasOk() && directory.isDirectory())
        return true;

    const auto reason = result.failed() ? result.getErrorMessage() : juce::String ("a file stands in its place");
    errorMessage = "Could not create the user preset folder at \"" + directory.getFullPathName() + "\": " + reason;
    return false;
}

std::optional<juce::String> UserPresetStore::readPresetXml (const juce::File& file)
{
    if (auto document = readValidDocument (file))
        return std::move (document->text);
    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> UserPresetStore::readPresetDocument (const juce::File& file)
{
    if (auto document = readValidDocument (file))
        return std::move (document->root);
    return nullptr;
}

// Gives nothing both for a file that is no valid preset document and for a valid one whose
// metadata cannot be read; callers cannot tell the two apart.
std::optional<UserPresetStore::UserPresetEntry> UserPresetStore::readEntry (const juce::File& file)
{
    auto document = readValidDocument (file);
    if (! document)
        return std::nullopt;

    if (auto metadata = OrvanePresets::readMetadata (*document->root))
        return UserPresetEntry { file, metadata->name, metadata->category };
    return std::nullopt;
}

// Above stampLimit the items carry a name only, with an empty file and a default stamp, so a
// caller must check stamped before using either and otherwise build the path from the name. A
// folder that cannot be opened gives no files.
UserPresetStore::PresetFiles UserPresetStore::findPresetFiles (const juce::File& folder, size_t stampLimit)
{
    PresetFiles result;

#if JUCE_WINDOWS
    // The directory search already delivers size and times with each name, so stamping costs no
    // further call per file and the limit is not needed.
    juce::ignoreUnused (stampLimit);
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*" + OrvanePresets::kFileExtension, juce::File::findFiles))
    {
        PresetFile item { entry.getFile().getFileName(), entry.getFile(), {} };
        item.stamp.regular = true;
        item.stamp.size = entry.getFileSize();
        // Milliseconds are scaled to nanoseconds to match the unit of the field; stampFile does
        // the same, so that stamps from both compare equal for an unchanged file.
        item.stamp.modifiedNs = entry.getModificationTime().toMilliseconds() * 1000000;
        item.stamp.changedNs = entry.getCreationTime().toMilliseconds() * 1000000;
        result.files.push_back (std::move (item));
    }
    result.stamped = true;
#else
    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return result;

    // The names, each with its NUL, one after another in one block.
    std::vector<char> rawNames;
    // Offsets rather than pointers, because the block may move as it grows. A three-byte name at 0
    // has its NUL at 3, so the next name starts at 4.
    std::vector<size_t> rawNameStarts;
    while (const auto* entry = ::readdir (directory))
    {
#ifdef DT_DIR
        // Saves a stat for plain subfolders. Links, and entries whose type the file system does
        // not report, pass here and are sorted out by the stat below.
        if (entry->d_type == DT_DIR)
            continue;
#endif
        const auto length = std::strlen (entry->d_name);
        if (hasPresetExtension (entry->d_name, length))
        {
            rawNameStarts.push_back (rawNames.size());
            rawNames.insert (rawNames.end(), entry->d_name, entry->d_name + length + 1);
        }
    }

    // Known only once all names are read, hence the two passes. The limit is inclusive: with 2500,
    // a folder of 2500 presets is stamped and one of 2501 is not.
    result.stamped = rawNameStarts.size() <= stampLimit;
    result.files.reserve (rawNameStarts.size());
    // The descriptor belongs to the directory stream, so the stream must stay open until the last
    // fstatat.
    const auto descriptor = ::dirfd (directory);
    const auto folderPath = juce::File::addTrailingSeparator (folder.getFullPathName());

    for (const auto start : rawNameStarts)
    {
        const auto* rawName = rawNames.data() + start;
        auto name = OrvanePresets::decodeUtf8Bytes (rawName, std::strlen (rawName));
        if (! name)
            continue;

        PresetFile item { *name, {}, {} };
        if (result.stamped)
        {
            item.file = juce::File (folderPath + *name);
            // Followed through links, as opening the file would.
            struct stat info
            {
            };
            // A file that cannot be looked at, such as a link whose target is gone, stays in the
            // result with its default stamp.
            if (::fstatat (descriptor, rawName, &info, 0) == 0)
            {
                if (S_ISDIR (info.st_mode))
                    continue;
                item.stamp = stampOf (info);
            }
        }
        result.files.push_back (std::move (item));
    }
    ::closedir (directory);
#endif

    return result;
}

std::optional<UserPresetStore::FileStamp> UserPresetStore::stampFile (const juce::File& file)
{
#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return std::nullopt;
    FileStamp stamp;
    stamp.regular = true;
    stamp.size = file.getSize();
    stamp.modifiedNs = file.getLastModificationTime().toMilliseconds() * 1000000;
    stamp.changedNs = file.getCreationTime().toMilliseconds() * 1000000;
    return stamp;
#else
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return stampOf (info);
#endif
}

std::optional<UserPresetStore::FileStamp> UserPresetStore::stampFolder (const juce::File& folder)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (folder);
    // Without a folder stamp UserPresetListingCache never reuses the names it found before and
    // searches the folder for each listing.
    return std::nullopt;
#else
    struct stat info
    {
    };
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return std::nullopt;
    return stampOf (info);
#endif
}

void UserPresetStore::sortEntries (juce::Array<UserPresetEntry>& entries)
{
    std::sort (entries.begin(), entries.end(),
               [] (const UserPresetEntry& a, const UserPresetEntry& b)
               {
                   const auto byName = a.name.compareIgnoreCase (b.name);
                   // Names that differ only in case, such as "Pad" and "pad", count as equal, so
                   // the file name decides; std::sort alone promises no order for equal elements.
                   return byName != 0 ? byName < 0 : a.file.getFileName() < b.file.getFileName();
               });
}

juce::Array<UserPresetStore::UserPresetEntry> UserPresetStore::listUserPresets()
{
    juce::Array<UserPresetEntry> entries;

    juce::String ignoredError;
    if (! ensureDirectoryExists (ignoredError))
        return entries;

    // The loop keeps the temporary result alive because files is accessed directly as its member.
    for (const auto& item : findPresetFiles (getUserPresetDirectory()).files)
        if (item.stamp.regular)
            if (auto entry = readEntry (item.file))
                entries.add (std::move (*entry));

    sortEntries (entries);
    return entries;
}

// Turns a key into a file directly inside the user folder, or nothing when the key could lead
// elsewhere. Whether the file exists is not checked.
std::optional<juce::File> UserPresetStore::fileForKey (const juce::String& key)
{
    // Without separators the only parent reference left is the key "..".
    if (key.isEmpty() || key == "." || key == ".." || key.containsAnyOf ("/\\") || key.startsWithChar ('~')
        || juce::File::isAbsolutePath (key))
        return std::nullopt;

#if JUCE_WINDOWS
    // A colon can name a drive or an alternate data stream here, even in a key without separators.
    if (key.containsChar (':'))
        return std::nullopt;
#endif

    const auto directory = getUserPresetDirectory();
    const auto file = directory.getChildFile (key);
    // Tests the finished path as well, so the rule that a key names a direct child does not depend
    // on the list of refused forms alone.
    if (file.getParentDirectory() != directory)
        return std::nullopt;
    return file;
}
