#include "PresetTestSupport.h"

#include "presets/FactoryPresetRegistry.h"

#include <cmath>
#include <string>

using namespace PresetTestSupport;

namespace
{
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
        const int rounds = 1 + random.nextInt (3);
        for (int r = 0; r < rounds && ! text.empty(); ++r)
        {
            const auto at = (size_t) random.nextInt ((int) text.size());
            switch (random.nextInt (8))
            {
                case 0: // bit flips
                    for (int i = 1 + random.nextInt (8); --i >= 0;)
                        text[(size_t) random.nextInt ((int) text.size())] ^= (char) (1 << random.nextInt (8));
                    break;
                case 1: text.resize (at); break; // truncation
                case 2:                          // nesting, sometimes far beyond any sane depth
                {
                    std::string nest;
                    for (int i = random.nextBool() ? random.nextInt (40) : 20000 + random.nextInt (20000); --i >= 0;)
                        nest += "<n>";
                    text.insert (at, nest);
                    break;
                }
                case 3: // a strange number in place of a value
                {
                    static const char* const numbers[] = { "nan",   "NaN",    "inf", "-inf", "1e308",
                                                           "-1e39", "1e-320", "",    "0x10", "99999999999999999999",
                                                           "--1",   "1e400" };
                    const auto pos = text.find ("value=\"", at);
                    if (pos != std::string::npos)
                    {
                        const auto start = pos + 7;
                        const auto end = text.find ('"', start);
                        if (end != std::string::npos)
                            text.replace (start, end - start, numbers[random.nextInt (12)]);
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
                    text.insert (at, inserts[random.nextInt (9)]);
                    break;
                }
                case 5: // duplicate a chunk
                {
                    const auto len = (size_t) random.nextInt (200);
                    text.insert ((size_t) random.nextInt ((int) text.size()), text.substr (at, len));
                    break;
                }
                case 6: text.erase (at, (size_t) random.nextInt (200)); break;
                default: // random bytes
                    for (int i = random.nextInt (16); --i >= 0;)
                        text.insert (text.begin() + (std::ptrdiff_t) at, (char) random.nextInt (256));
                    break;
            }
        }
        return text;
    }

    juce::Random random;
};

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
        const auto before = fingerprint (p);
        const auto result = p.presetManager.loadPreset (juce::String::fromUTF8 (text.data(), (int) text.size()),
                                                        OrvanePresets::user, "Fuzz.tovpreset", {});
        ASSERT_TRUE (result >= 0 && result <= 3);
        if (result != 0)
            ASSERT_TRUE (fingerprint (p) == before) << "iteration " << i;
        else
            ++loaded;
        expectFiniteParameters (p);
        ASSERT_FALSE (g_isApplyingBulkState);
    }
    EXPECT_GT (loaded, 0) << "the mutations should not all be fatal";
    EXPECT_LT (loaded, kIterationsPerReader);
}

TEST (PresetFuzz, MutatedStateBlocksRestoreCleanlyOrChangeNothing)
{
    TheOrvaneAudioProcessor p;
    ASSERT_EQ (p.presetManager.loadPreset (makeDocument ({ { "stage1_enabled", "1" } }), OrvanePresets::custom, {}, {}),
               0);
    p.presetManager.switchToSlot (false);
    const auto baseBlock = saveState (p);
    const auto baseText = stateXml (p)->toString().toStdString();
    Mutator mutator (0x5eed02);
    int restored = 0;

    for (int i = 0; i < kIterationsPerReader; ++i)
    {
        juce::MemoryBlock block;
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
