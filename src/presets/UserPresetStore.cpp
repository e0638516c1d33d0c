#include "presets/UserPresetStore.h"

#include "presets/OrvanePresets.h"

#include <algorithm>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
juce::File& directoryOverride()
{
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
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > (off_t) limit)
    {
        ::close (fd);
        return std::nullopt;
    }

    data.setSize (limit + 1);
    size_t total = 0;
    while (total < data.getSize())
    {
        const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
        if (got <= 0)
            break;
        total += (size_t) got;
    }
    ::close (fd);
    data.setSize (total);
#endif

    if (data.getSize() > limit)
        return std::nullopt;
    return data;
}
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
    if (result.wasOk() && directory.isDirectory())
        return true;

    const auto reason = result.failed() ? result.getErrorMessage() : juce::String ("a file stands in its place");
    errorMessage = "Could not create the user preset folder at \"" + directory.getFullPathName() + "\": " + reason;
    return false;
}

std::optional<juce::String> UserPresetStore::readPresetXml (const juce::File& file)
{
    if (file.isDirectory())
        return std::nullopt;

    auto data = readBoundedRegularFile (file);
    if (! data)
        return std::nullopt;

    // Decoded once; the screen and the parser both work on this text.
    auto text = OrvanePresets::decodeDocumentBytes (data->getData(), data->getSize());
    if (! text || text->isEmpty())
        return std::nullopt;

    auto root = OrvanePresets::parseUntrustedXml (*text);
    if (root == nullptr || ! OrvanePresets::hasTag (*root, OrvanePresets::kRootTag)
        || ! OrvanePresets::passesSchemaTest (*root))
        return std::nullopt;

    return text;
}

juce::Array<UserPresetStore::UserPresetEntry> UserPresetStore::listUserPresets()
{
    juce::Array<UserPresetEntry> entries;

    juce::String ignoredError;
    if (! ensureDirectoryExists (ignoredError))
        return entries;

    const auto files = getUserPresetDirectory().findChildFiles (juce::File::findFiles, false,
                                                                "*" + OrvanePresets::kFileExtension);
    for (const auto& file : files)
    {
        auto text = readPresetXml (file);
        if (! text)
            continue;

        auto root = OrvanePresets::parseUntrustedXml (*text);
        if (root == nullptr)
            continue;

        if (auto metadata = OrvanePresets::readMetadata (*root))
            entries.add ({ file, metadata->name, metadata->category });
    }

    std::sort (entries.begin(), entries.end(),
               [] (const UserPresetEntry& a, const UserPresetEntry& b)
               { return a.name.compareIgnoreCase (b.name) < 0; });
    return entries;
}

std::optional<juce::File> UserPresetStore::fileForKey (const juce::String& key)
{
    // Without separators the only parent reference left is the key "..".
    if (key.isEmpty() || key == "." || key == ".." || key.containsAnyOf ("/\\") || key.startsWithChar ('~')
        || juce::File::isAbsolutePath (key))
        return std::nullopt;

#if JUCE_WINDOWS
    if (key.containsChar (':'))
        return std::nullopt;
#endif

    const auto directory = getUserPresetDirectory();
    const auto file = directory.getChildFile (key);
    if (file.getParentDirectory() != directory)
        return std::nullopt;
    return file;
}
