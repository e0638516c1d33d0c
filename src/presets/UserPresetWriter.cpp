#include "presets/UserPresetWriter.h"

#include "presets/PresetDocumentWriter.h"
#include "presets/UserPresetStore.h"

#include <cstring>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <unistd.h>
#endif

namespace
{
bool isControlCharacter (juce::juce_wchar c) noexcept { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

enum class Placement
{
    placed,
    nameTaken,
    failed
};

// Gives the written temporary file the target's name unless something already
// has that name. A hard link is refused by the system when the name exists, so
// even a file that appears after the free-name check is never replaced.
Placement placeWithoutReplacing (const juce::File& temporary, const juce::File& target)
{
#if ! JUCE_WINDOWS
    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();
    if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
        return Placement::placed;

    const auto error = errno;
    if (error == EEXIST)
        return Placement::nameTaken;

    // A file system without hard links: a rename, the name having just been seen free.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOTSUP)
    {
        if (target.exists() || target.isSymbolicLink())
            return Placement::nameTaken;
        return ::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 ? Placement::placed : Placement::failed;
    }
    return Placement::failed;
#else
    if (target.exists())
        return Placement::nameTaken;
    return temporary.moveFileTo (target) ? Placement::placed : Placement::failed;
#endif
}

// Deletes the temporary file on every way out, also after it was placed by a
// hard link (the target keeps the content).
struct TemporaryFileRemover
{
    juce::File file;
    ~TemporaryFileRemover() { file.deleteFile(); }
};

// Writes the whole text, flushes it and checks the result: a full disk or a write
// error is a failure, never a truncated preset.
bool writeCompletely (const juce::File& file, const juce::String& text)
{
    juce::int64 expectedSize = 0;
    {
        juce::FileOutputStream out (file, 16384);
        if (out.failedToOpen())
            return false;

        const auto written = out.writeText (text, false, false, "\r\n");
        out.flush();
        if (! written || out.getStatus().failed())
            return false;
        expectedSize = out.getPosition();
    }

    // A short write while flushing leaves the stream's status as it was; the size tells.
    return file.getSize() == expectedSize;
}
} // namespace

juce::String UserPresetWriter::fileNameBaseFor (const juce::String& typedName)
{
    static const juce::String refused { ":/\\<>\"|?*" };

    juce::String kept;
    kept.preallocateBytes (typedName.getNumBytesAsUTF8());
    for (auto p = typedName.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! refused.containsChar (c) && ! isControlCharacter (c))
            kept += c;
    }

    // A leading "~" would read as the home folder to some tools.
    kept = kept.trim();
    while (kept.startsWithChar ('~'))
        kept = kept.substring (1).trimStart();

    while (kept.isNotEmpty()
           && (kept.getLastCharacter() == '.' || juce::CharacterFunctions::isWhitespace (kept.getLastCharacter())))
        kept = kept.dropLastCharacters (1);

    return kept.isEmpty() ? juce::String ("Preset") : kept;
}

juce::File UserPresetWriter::makeTemporaryFile (const juce::File& folder)
{
    // Short, so that a long preset name fails only when the final name is too long itself.
    juce::File temporary;
    do
    {
        const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        temporary = folder.getChildFile (".orvane-save-" + tag + kTemporarySuffix);
    } while (temporary.exists() || temporary.isSymbolicLink());
    return temporary;
}

juce::String UserPresetWriter::candidateFileName (const juce::String& base, int number)
{
    if (number <= 1)
        return base + OrvanePresets::kFileExtension;
    return base + " (" + juce::String (number) + ")" + OrvanePresets::kFileExtension;
}

juce::String UserPresetWriter::createDocumentText (const juce::AudioProcessor& processor,
                                                   juce::AudioProcessorValueTreeState& state,
                                                   const juce::String& typedName)
{
    OrvanePresets::PresetMetadata metadata;
    metadata.name = typedName;
    metadata.category = "Uncategorized";
    metadata.author = "User";
    return PresetDocumentWriter::toText (*PresetDocumentWriter::createDocument (metadata, processor, state), "\r\n");
}

std::optional<juce::File> UserPresetWriter::writeToFreeFile (const juce::File& folder, const juce::String& base,
                                                             const juce::String& text)
{
    if (! folder.isDirectory() || base.isEmpty() || base.containsAnyOf ("/\\"))
        return std::nullopt;

    const auto temporary = makeTemporaryFile (folder);
    const TemporaryFileRemover remover { temporary };
    if (! writeCompletely (temporary, text))
        return std::nullopt;

    for (int number = 1; number <= kHighestNumber; ++number)
    {
        const auto target = folder.getChildFile (candidateFileName (base, number));
        if (target.getParentDirectory() != folder)
            return std::nullopt;
        if (target.exists())
            continue;

        switch (placeWithoutReplacing (temporary, target))
        {
            case Placement::placed: return target;
            case Placement::nameTaken: continue;
            case Placement::failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

juce::String UserPresetWriter::savedNameFor (const juce::String& typedName)
{
    return OrvanePresets::toStorableText (typedName);
}

bool UserPresetWriter::readerTakes (const juce::String& text, const juce::String& name)
{
    // The bytes that are written, judged as the reader judges a file's bytes.
    const auto* utf8 = text.toRawUTF8();
    const auto decoded = OrvanePresets::decodeDocumentBytes (utf8, std::strlen (utf8));
    if (! decoded)
        return false;

    const auto root = OrvanePresets::parseUntrustedXml (*decoded);
    if (root == nullptr)
        return false;

    const auto metadata = OrvanePresets::readMetadata (*root);
    return metadata.has_value() && metadata->name == name;
}

std::optional<juce::File> UserPresetWriter::save (const juce::AudioProcessor& processor,
                                                  juce::AudioProcessorValueTreeState& state,
                                                  const juce::String& typedName)
{
    const auto name = savedNameFor (typedName);
    const auto text = createDocumentText (processor, state, name);
    if (! readerTakes (text, name))
        return std::nullopt;

    juce::String ignoredError;
    if (! UserPresetStore::ensureDirectoryExists (ignoredError))
        return std::nullopt;

    return writeToFreeFile (UserPresetStore::getUserPresetDirectory(), fileNameBaseFor (name), text);
}
