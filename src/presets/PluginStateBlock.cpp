#include "presets/PluginStateBlock.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
const juce::String kABCompareTag { "OrvaneABCompare" };
const juce::String kSlotATag { "SlotA" };
const juce::String kSlotBTag { "SlotB" };
constexpr juce::uint32 kXmlBlockMagic = 0x21324356; // "VC2!", the framework's XML block

// Keeps the children for which keep returns true, in their order, in time
// linear in their number: taking the first child and prepending are constant
// time, where removing one from the middle searches the list from its start.
template <typename Keep>
void filterChildren (juce::XmlElement& parent, Keep&& keep)
{
    std::vector<std::unique_ptr<juce::XmlElement>> kept;
    while (auto* child = parent.getFirstChildElement())
    {
        parent.removeChildElement (child, false);
        std::unique_ptr<juce::XmlElement> owned (child);
        if (keep (*owned))
            kept.push_back (std::move (owned));
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        parent.prependChildElement (it->release());
}

// With a filter, only the entries it names are written.
void writeSlot (juce::XmlElement& abElement, const juce::String& slotName,
                const OrvanePresets::EligibleSnapshot& snapshot, const std::set<juce::String>* onlyIds = nullptr)
{
    auto* slot = abElement.createNewChildElement (slotName);
    std::vector<std::unique_ptr<juce::XmlElement>> params;
    for (const auto& [id, value] : snapshot)
    {
        if (onlyIds != nullptr && onlyIds->count (id) == 0)
            continue;
        auto& param = params.emplace_back (std::make_unique<juce::XmlElement> (OrvanePresets::kParamTag));
        param->setAttribute ("id", id);
        param->setAttribute ("value", (double) value);
    }
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        slot->prependChildElement (it->release());
}

bool readSlot (const juce::XmlElement& abElement, const juce::String& slotName,
               OrvanePresets::EligibleSnapshot& snapshot)
{
    auto* slot = OrvanePresets::findFirstChild (abElement, slotName);
    if (slot == nullptr)
        return false;
    snapshot = OrvanePresets::readParamList (*slot);
    return true;
}

// A restored value passes through the parameter's normalised form twice (once
// into the parameter, once back into the value tree), and a skewed range does
// not map every value back onto itself. Saving the value that this round trip
// leaves unchanged makes save, restore and save again give identical bytes.
float stableUnderRestore (const juce::RangedAudioParameter& parameter, float value)
{
    for (int pass = 0; pass < 8; ++pass)
    {
        const auto next = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        if (next == value || ! std::isfinite (next))
            break;
        value = next;
    }
    return value;
}

void writeStableParameterValues (TheOrvaneAudioProcessor& processor, juce::XmlElement& stateXml)
{
    for (auto* child : stateXml.getChildWithTagNameIterator (OrvanePresets::kParamTag))
    {
        if (! child->hasAttribute ("value"))
            continue;
        if (auto* parameter = processor.apvts.getParameter (child->getStringAttribute ("id")))
        {
            const auto value = (float) OrvanePresets::readLeadingNumber (child->getStringAttribute ("value"));
            const auto stable = stableUnderRestore (*parameter, value);
            if (stable != value)
                child->setAttribute ("value", (double) stable);
        }
    }
}

std::unique_ptr<juce::XmlElement> unwrapBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    if (juce::ByteOrder::littleEndianInt (data) != kXmlBlockMagic)
        return nullptr;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength <= 0)
        return nullptr;

    // Decoded once; the screen and the parser both see this text.
    const auto numBytes = juce::jmin (sizeInBytes - 8, declaredLength);
    const auto text = OrvanePresets::decodeUtf8Bytes (static_cast<const char*> (data) + 8, (size_t) numBytes);
    if (! text)
        return nullptr;
    return OrvanePresets::parseUntrustedXml (*text);
}

// Whether the reader takes a block as the framework's XML block writer made it.
bool readerTakes (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return false;
    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4));
    return textLength <= block.getSize() - 9
           && OrvanePresets::isSafeToParse (static_cast<const char*> (block.getData()) + 8, textLength);
}

// Older states tuned each stage by a cutoff in Hz; turn that into an octave
// offset around the 1 kHz reference. The new element goes last, so an offset
// the block already stores comes first and wins.
void migrateCutoffs (juce::XmlElement& root)
{
    for (int n = 1; n <= 8; ++n)
    {
        const auto cutoffId = OrvaneParamIDs::legacyStageCutoff (n);
        const juce::XmlElement* cutoff = nullptr;
        for (auto* child : root.getChildIterator())
            if (child->getStringAttribute ("id") == cutoffId)
            {
                cutoff = child;
                break;
            }
        if (cutoff == nullptr)
            continue;

        const auto hz = cutoff->hasAttribute ("value")
                            ? (float) OrvanePresets::readLeadingNumber (cutoff->getStringAttribute ("value"))
                            : 800.0f;
        const auto ratio = (hz > 0.0f && std::isfinite (hz)) ? hz / 1000.0f : 1.0f;
        const auto octaves = std::log2 (ratio);
        const auto offset = std::isfinite (octaves) ? juce::jlimit (-10.0f, 10.0f, octaves)
                                                    : OrvaneChain::kDefaultOctaveOffset;

        auto* migrated = root.createNewChildElement (OrvanePresets::kParamTag);
        migrated->setAttribute ("id", OrvaneParamIDs::stageParam (n, "_octaveOffset"));
        migrated->setAttribute ("value", (double) offset);
    }
}

// The parameter state takes the first element for an identifier; values that
// are not finite are dropped so the parameter falls back to its default rather
// than holding NaN, and finite values beyond the float range are pulled in.
// A value that holds more than a plain number (or a number whose exponent the
// framework's own reader, which the parameter state uses, cannot count) is
// rewritten as the number it reads as, so no other text is carried along into
// the state or the next saved block; plain number texts stay as they are,
// since printing what they read as need not give back the same digits.
void sanitiseParameterElements (juce::XmlElement& root)
{
    std::set<juce::String> seen;
    filterChildren (root,
                    [&seen] (juce::XmlElement& child)
                    {
                        if (! child.hasAttribute ("id"))
                            return true;
                        if (! seen.insert (child.getStringAttribute ("id")).second)
                            return false;

                        if (child.hasAttribute ("value"))
                        {
                            const auto text = child.getStringAttribute ("value");
                            const auto value = OrvanePresets::readFiniteValue (text);
                            if (! value)
                                child.removeAttribute ("value");
                            else if (*value != OrvanePresets::readLeadingNumber (text)
                                     || ! OrvanePresets::isPlainNumberText (text))
                                child.setAttribute ("value", *value);
                        }
                        return true;
                    });
}

std::set<juce::String> eligibleIdSet (const juce::AudioProcessor& processor)
{
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (processor);
    return { ids.begin(), ids.end() };
}

const juce::StringArray& identityAttributes()
{
    static const juce::StringArray names { "currentPresetOrigin", "currentPresetKey", "currentPresetDisplayName" };
    return names;
}

// The state as the plug-in itself knows it: the identity properties and the
// tooltip switch on the root, and the identifier and value of one element per
// parameter. Everything else a restored block brought along is left out.
std::unique_ptr<juce::XmlElement> knownPartOf (TheOrvaneAudioProcessor& processor, const juce::XmlElement& stateXml)
{
    auto known = std::make_unique<juce::XmlElement> (stateXml.getTagName());
    for (int i = 0; i < stateXml.getNumAttributes(); ++i)
    {
        const auto name = stateXml.getAttributeName (i);
        if (identityAttributes().contains (name) || name == "tooltipsEnabled")
            known->setAttribute (name, stateXml.getAttributeValue (i));
    }

    std::set<juce::String> seen;
    std::vector<std::unique_ptr<juce::XmlElement>> params;
    for (auto* child : stateXml.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (processor.apvts.getParameter (id) == nullptr || ! seen.insert (id).second)
            continue;
        auto& param = params.emplace_back (std::make_unique<juce::XmlElement> (child->getTagName()));
        param->setAttribute ("id", id);
        if (const auto value = OrvanePresets::readFiniteValue (child->getStringAttribute ("value")))
            param->setAttribute ("value", *value); // a number's text may be as long as the block was
    }
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        known->prependChildElement (it->release());
    return known;
}

std::unique_ptr<juce::XmlElement> createStateXml (TheOrvaneAudioProcessor& processor, bool onlyKnown)
{
    const auto state = processor.apvts.copyState();
    if (! state.isValid())
        return nullptr;

    auto xml = state.createXml();
    if (xml == nullptr)
        return nullptr;

    if (onlyKnown)
        xml = knownPartOf (processor, *xml);
    else // a restored block leaves its A/B element inside the parameter state; drop it so the block carries exactly one
        filterChildren (*xml,
                        [] (const juce::XmlElement& child) { return ! OrvanePresets::hasTag (child, kABCompareTag); });

    // The identity texts may have been set on the state past the identity's
    // own door; the framework would write what it makes of broken text.
    for (const auto& name : identityAttributes())
        if (xml->hasAttribute (name))
            xml->setAttribute (name, OrvanePresets::toStorableText (xml->getStringAttribute (name)));

    writeStableParameterValues (processor, *xml);

    const auto eligible = onlyKnown ? eligibleIdSet (processor) : std::set<juce::String>();
    auto* ab = xml->createNewChildElement (kABCompareTag);
    ab->setAttribute ("activeSlot", processor.slotAActive ? "A" : "B");
    writeSlot (*ab, kSlotATag, processor.slotASnapshot, onlyKnown ? &eligible : nullptr);
    writeSlot (*ab, kSlotBTag, processor.slotBSnapshot, onlyKnown ? &eligible : nullptr);

    xml->setAttribute ("tooltipsEnabled", processor.tooltipsEnabled.load() ? 1 : 0);
    return xml;
}

bool readBooleanAttribute (const juce::XmlElement& element, const juce::String& name, bool valueWhenMissing)
{
    if (! element.hasAttribute (name))
        return valueWhenMissing;
    const auto first = element.getStringAttribute (name).trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}
} // namespace

void PluginStateBlock::write (TheOrvaneAudioProcessor& processor, juce::MemoryBlock& destination)
{
    auto xml = createStateXml (processor, false);
    if (xml == nullptr)
        return;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    // A restored block may bring along elements, attributes and slot entries
    // this plug-in does not know, and they can grow on the way back out (raw
    // text is written as character references). The reader's screen judges
    // the block before it leaves; a block it would refuse is written again
    // with only what the plug-in knows, which always fits.
    if (! readerTakes (block))
    {
        xml = createStateXml (processor, true);
        if (xml == nullptr)
            return;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        jassert (readerTakes (block));
    }

    destination = std::move (block);
}

bool PluginStateBlock::read (TheOrvaneAudioProcessor& processor, const void* data, int sizeInBytes)
{
    auto root = unwrapBlock (data, sizeInBytes);
    if (root == nullptr)
        return false;
    if (! root->getTagName().equalsIgnoreCase (processor.apvts.state.getType().toString()))
        return false;

    migrateCutoffs (*root);
    sanitiseParameterElements (*root);

    OrvanePresets::EligibleSnapshot storedA, storedB;
    bool useStoredSlots = false;
    bool storedSlotAActive = true;
    if (auto* ab = OrvanePresets::findFirstChild (*root, kABCompareTag))
    {
        const bool hasA = readSlot (*ab, kSlotATag, storedA);
        const bool hasB = readSlot (*ab, kSlotBTag, storedB);
        useStoredSlots = hasA && hasB && ! storedA.empty() && ! storedB.empty();
        storedSlotAActive = ab->getStringAttribute ("activeSlot") != "B";
    }

    {
        const ScopedBulkStateApplication bulk;
        processor.apvts.replaceState (juce::ValueTree::fromXml (*root));
    }

    if (useStoredSlots)
    {
        processor.slotASnapshot = std::move (storedA);
        processor.slotBSnapshot = std::move (storedB);
        processor.slotAActive = storedSlotAActive;
    }
    else
    {
        processor.slotASnapshot = OrvanePresets::captureEligibleSnapshot (processor, processor.apvts);
        processor.slotBSnapshot = processor.slotASnapshot;
        processor.slotAActive = true;
    }

    processor.presetManager.restoreActiveIdentityFromState();
    processor.undoManager.clearUndoHistory();
    processor.tooltipsEnabled.store (readBooleanAttribute (*root, "tooltipsEnabled", true));
    return true;
}
