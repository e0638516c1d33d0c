/*
 * Feeds randomly damaged preset documents, state blocks and user preset files to their readers and
 * checks that a refused input leaves the processor as it was. Mutator damages a well-formed input
 * in one to three rounds; each test then takes a fingerprint, hands the result to its reader and
 * compares fingerprints if the reader refuses it. Accepted inputs stay applied, so a processor
 * carries its state from one iteration to the next and later inputs meet varied starting states.
 * The seeds are fixed, so an iteration number in a failure message names the same input on the
 * next run.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"

#include <cmath>
#include <string>

using namespace PresetTestSupport;

namespace
{
// The user file test divides this by five and so runs 300 iterations, each of which writes and
// reads a file.
constexpr int kIterationsPerReader = 1500;

class Mutator
{
public:
    explicit Mutator (juce::int64 seed)
        : random (seed)
    {
    }

    std::string mutate (std::string text)
    {
        // Gives one to three rounds. A round can empty the text, for example by cutting it at 0,
        // and the loop must stop then because nextInt needs an upper bound above zero.
        const int rounds = 1 + random.nextInt (3);
        for (int r = 0; r < rounds && ! text.empty(); ++r)
        {
            // Lies between 0 and size - 1, so the cases below can insert, erase, cut or search
            // from here without a range check.
            const auto at = (size_t) random.nextInt ((int) text.size());
            switch (random.nextInt (11))
            {
                case 0: // bit flips
                    // The count is lowered before it is tested, so a draw of 0 gives one flip and
                    // a draw of 7 gives eight. Two flips may hit the same bit and cancel out.
                    for (int i = 1 + random.nextInt (8); --i >= 0;)
                        text[(size_t) random.nextInt ((int) text.size())] ^= (char) (1 << random.nextInt (8));
                    break;
                case 1: text.resize (at); break; // truncation
                case 2:                          // nesting, sometimes far beyond any sane depth
                {
                    std::string nest;
                    // None of these elements is closed. The second spelling writes the opening
                    // bracket as the two bytes c0 bc, which tries the depth on a decoder that
                    // accepts that form.
                    const auto open = random.nextBool() ? std::string ("<n>") : overLong ('<', 2) + "n>";
                    // One branch gives 0 to 39 levels, the other 20000 to 39999.
                    for (int i = random.nextBool() ? random.nextInt (40) : 20000 + random.nextInt (20000); --i >= 0;)
                        nest += open;
                    text.insert (at, nest);
                    break;
                }
                case 3: // a strange number in place of a value
                {
                    static const char* const numbers[] = { "nan",
                                                           "NaN",
                                                           "inf",
                                                           "-inf",
                                                           "1e308",
                                                           "-1e39",
                                                           "1e-320",
                                                           "",
                                                           "0x10",
                                                           "99999999999999999999",
                                                           "--1",
                                                           "1e400",
                                                           "1e99999999999",
                                                           "-1e-99999999999",
                                                           "0e2147483648",
                                                           "1E+4294967296",
                                                           ".5e-99999999999999999999" };
                    // Searching from the random position means that a text with no value after it
                    // passes this round unchanged.
                    const auto pos = text.find ("value=\"", at);
                    if (pos != std::string::npos)
                    {
                        // The 7 skips the searched text including its opening quote, so the
                        // replacement leaves both quotes in place.
                        const auto start = pos + 7;
                        const auto end = text.find ('"', start);
                        const auto count = (int) (sizeof (numbers) / sizeof (numbers[0]));
                        // An earlier truncation may have removed the closing quote, and then
                        // nothing is replaced. One draw in eight writes a run of 5 to 3004 nines
                        // instead of a table entry.
                        if (end != std::string::npos)
                            text.replace (start, end - start,
                                          random.nextInt (8) == 0
                                              ? std::string (5 + (size_t) random.nextInt (3000), '9')
                                              : std::string (numbers[random.nextInt (count)]));
                    }
                    break;
                }
                case 4: // declarations and references
                {
                    static const char* const inserts[] = {
                        "<!DOCTYPE r [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]>",
                        "&a;",
                        "&#x",
                        "&#0;",
                        "<!",
                        "]]>",
                        "<![CDATA[",
                        "<!--",
                        "&#1114112;"
                    };
                    // The 9 must stay equal to the number of entries above. The first entry
                    // defines two entities through each other, so expanding either would never
                    // end; the last refers to one past the highest Unicode code point, 1114111.
                    text.insert (at, inserts[random.nextInt (9)]);
                    break;
                }
                case 5: // duplicate a chunk
                {
                    const auto len = (size_t) random.nextInt (200);
                    // substr stops at the end of the text, so a chunk taken near it is shorter
                    // than len.
                    text.insert ((size_t) random.nextInt ((int) text.size()), text.substr (at, len));
                    break;
                }
                case 6: text.erase (at, (size_t) random.nextInt (200)); break;
                case 7: // markup in an over-long form, which a lenient decoder reads as markup
                {
                    // The characters searched for are all below 0x40, so the low six bits hold
                    // each of them completely.
                    const auto pos = text.find_first_of ("<>&!/\"=;", at);
                    if (pos != std::string::npos)
                        text.replace (pos, 1, overLong ((unsigned char) text[pos], 2 + random.nextInt (3)));
                    break;
                }
                case 8: // sequences that are not well-formed UTF-8
                {
                    static const char* const sequences[] = { "\xed\xa0\x80",     "\xed\xa0\xbd\xed\xb8\x80",
                                                             "\xf4\x90\x80\x80", "\xf7\xbf\xbf\xbf",
                                                             "\xe2\x82",         "\x80",
                                                             "\xc0\xbc\xc0\xa1" };
                    // The entries contain no zero byte, so inserting them as C strings keeps them
                    // whole. The 7 must match their number.
                    text.insert (at, sequences[random.nextInt (7)]);
                    break;
                }
                case 9: // the whole text in UTF-16, with or without a byte-order mark
                {
                    const bool bigEndian = random.nextBool();
                    std::string bytes = random.nextBool() ? (bigEndian ? "\xfe\xff" : "\xff\xfe") : "";
                    // Widens each byte, not each character, so '<' becomes 00 3c in big-endian
                    // order and 3c 00 in little-endian. The braced lists keep the zero, at which a
                    // C string would end.
                    for (auto c : text)
                        bytes += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
                    text = bytes;
                    break;
                }
                default: // random bytes
                    // Adds 0 to 15 bytes. An insertion may move the buffer, so the iterator is
                    // built anew each time; later bytes land in front of earlier ones.
                    for (int i = random.nextInt (16); --i >= 0;)
                        text.insert (text.begin() + (std::ptrdiff_t) at, (char) random.nextInt (256));
                    break;
            }
        }
        return text;
    }

    juce::Random random;

private:
    // Spreads the character's bits over two, three or four bytes with zero bits as padding: '<'
    // (0x3c) becomes c0 bc, e0 80 bc or f0 80 80 bc. UTF-8 demands the shortest form, so these are
    // ill-formed for ASCII input; callers pass nothing else, as a value from 0x80 up would get a
    // regular two-byte form.
    static std::string overLong (unsigned char c, int length)
    {
        const auto high = (char) (0x80 | (c >> 6)), low = (char) (0x80 | (c & 0x3f));
        if (length == 2)
            return { (char) (0xc0 | (c >> 6)), low };
        if (length == 3)
            return { '\xe0', high, low };
        return { '\xf0', '\x80', high, low };
    }
};

// A failed ASSERT_TRUE returns only from this helper, so the failure is recorded but the calling
// test goes on. The cast result is used unchecked, so each parameter of the processor must carry
// an ID.
void expectFiniteParameters (TheOrvaneAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        ASSERT_TRUE (std::isfinite (raw (p, id))) << id;
    }
}
} // namespace

TEST (PresetFuzz, MutatedDocumentsLoadCleanlyOrChangeNothing)
{
    TheOrvaneAudioProcessor p;
    Mutator mutator (0x5eed01);
    const auto base = FactoryPresetRegistry::getXmlForKey ("Init")->toStdString();
    int loaded = 0;

    for (int i = 0; i < kIterationsPerReader; ++i)
    {
        const auto text = mutator.mutate (base);
        // Taken anew each time, because an accepted mutation becomes the state that the next
        // refusal has to preserve.
        const auto before = fingerprint (p);
        const auto result = p.getPresetManager().loadPreset (juce::String::fromUTF8 (text.data(), (int) text.size()),
                                                             OrvanePresets::user, "Fuzz.tovpreset", {});
        ASSERT_TRUE (result >= 0 && result <= 3);
        if (result != 0)
            ASSERT_TRUE (fingerprint (p) == before) << "iteration " << i;
        else
            ++loaded;
        expectFiniteParameters (p);
        ASSERT_FALSE (g_isApplyingBulkState);
    }
    // Both bounds keep the loop meaningful: with no load accepted the finite check would see only
    // the starting values, and with each one accepted the unchanged-state check would never run.
    EXPECT_GT (loaded, 0) << "the mutations should not all be fatal";
    EXPECT_LT (loaded, kIterationsPerReader);
}

TEST (PresetFuzz, MutatedStateBlocksRestoreCleanlyOrChangeNothing)
{
    TheOrvaneAudioProcessor p;
    // Puts a preset in slot A and then moves to slot B, so the saved base state has two different
    // slots with the second one active.
    ASSERT_EQ (
        p.getPresetManager().loadPreset (makeDocument ({ { "stage1_enabled", "1" } }), OrvanePresets::custom, {}, {}),
        0);
    p.getPresetManager().switchToSlot (false);
    const auto baseBlock = saveState (p);
    const auto baseText = stateXml (p)->toString().toStdString();
    Mutator mutator (0x5eed02);
    int restored = 0;

    for (int i = 0; i < kIterationsPerReader; ++i)
    {
        juce::MemoryBlock block;
        // 500 of the 1500 iterations damage the finished block. The others damage only the XML and
        // wrap it in a fresh header, so the damage gets past the header to the XML reader.
        if (i % 3 == 0)
        {
            // Damage the wrapped bytes, header included.
            const auto bytes = mutator.mutate (
                std::string (static_cast<const char*> (baseBlock.getData()), baseBlock.getSize()));
            block.append (bytes.data(), bytes.size());
        }
        else
        {
            const auto text = mutator.mutate (baseText);
            // The stream may reserve more than is written and trims the block when it is
            // destroyed, so the block must not be read before this scope ends.
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) text.size() + 1);
            out.write (text.data(), text.size());
            out.writeByte (0);
        }

        const auto before = fingerprint (p);
        if (restore (p, block))
            ++restored;
        else
            ASSERT_TRUE (fingerprint (p) == before) << "iteration " << i;
        expectFiniteParameters (p);
        ASSERT_FALSE (g_isApplyingBulkState);
    }
    EXPECT_GT (restored, 0);
    EXPECT_LT (restored, kIterationsPerReader);
}

TEST (PresetFuzz, MutatedUserFilesAreReadCleanlyOrLeftOut)
{
    // Declared before the processors and therefore destroyed after them, so the user folder stays
    // redirected for as long as they exist.
    ScopedUserFolder folder;
    TheOrvaneAudioProcessor p, resolving;
    Mutator mutator (0x5eed03);
    const auto base = FactoryPresetRegistry::getXmlForKey ("Init")->toStdString();

    // A normal block whose identity names the mutated file.
    auto namingXml = stateXml (resolving);
    namingXml->setAttribute ("currentPresetOrigin", "user");
    namingXml->setAttribute ("currentPresetKey", "Fuzz.tovpreset");
    const auto namingBlock = blockFromXml (*namingXml);
    int read = 0;

    for (int i = 0; i < kIterationsPerReader / 5; ++i)
    {
        const auto file = folder.writeBytes ("Fuzz.tovpreset", mutator.mutate (base));
        const auto listed = UserPresetStore::listUserPresets();
        const auto text = UserPresetStore::readPresetXml (file);
        // The folder holds just this one file. A listed file must be readable; a readable file
        // that is not listed passes.
        ASSERT_TRUE (listed.isEmpty() || text.has_value());
        // The restored identity names a file that may be unreadable at this point, and the restore
        // must succeed all the same. It runs on its own processor, so it does not disturb the
        // fingerprints of p.
        if (i % 5 == 0)
        {
            ASSERT_TRUE (restore (resolving, namingBlock));
        }

        if (! text)
            continue;
        ++read;
        const auto before = fingerprint (p);
        const auto result = p.getPresetManager().loadPreset (*text, OrvanePresets::user, "Fuzz.tovpreset", {});
        // Codes 2 and 3 must have been ruled out by readPresetXml. Code 1 remains possible, for
        // example for a document without a parameter list.
        ASSERT_TRUE (result >= 0 && result <= 1) << "a readable file is a preset root of schema 1";
        if (result != 0)
        {
            ASSERT_TRUE (fingerprint (p) == before) << "iteration " << i;
        }
        expectFiniteParameters (p);
    }
    EXPECT_GT (read, 0);
    EXPECT_LT (read, kIterationsPerReader / 5);
}
