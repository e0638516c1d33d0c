#include "presets/PluginStateBlock.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include <cmath>
#include <set>

namespace
{
const juce::String kABCompareTag { "OrvaneABCompare" };
const juce::String kSlotATag { "SlotA" };
const juce::String kSlotBTag { "SlotB" };
constexpr juce::uint32 kXmlBlockMagic = 0x21324356; // "VC2!", the framework's XML block

void writeSlot (juce::XmlElement& abElement, const juce::String& slotName,
                const OrvanePresets::EligibleSnapshot& snapshot)
{
    auto* slot = abElement.createNewChildElement (slotName);
    for (const auto& [id, value] : snapshot)
    {
        auto* param = slot->createNewChildElement (OrvanePresets::kParamTag);
        param->setAttribute ("id", id);
        param->setAttribute ("value", (double) value);
    }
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
            const auto value = (float) child->getDoubleAttribute ("value");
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

    const auto numBytes = juce::jmin (sizeInBytes - 8, declaredLength);
    if (numBytes > OrvanePresets::kMaxDocumentBytes)
        return nullptr;

    return OrvanePresets::parseUntrustedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, numBytes));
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

        const auto hz = cutoff->hasAttribute ("value") ? (float) cutoff->getDoubleAttribute ("value") : 800.0f;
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
void sanitiseParameterElements (juce::XmlElement& root)
{
    std::set<juce::String> seen;
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (child->hasAttribute ("id"))
        {
            if (! seen.insert (child->getStringAttribute ("id")).second)
            {
                root.removeChildElement (child, true);
            }
            else if (child->hasAttribute ("value"))
            {
                const auto text = child->getStringAttribute ("value");
                const auto value = OrvanePresets::readFiniteValue (text);
                if (! value)
                    child->removeAttribute ("value");
                else if (*value != text.getDoubleValue())
                    child->setAttribute ("value", *value);
            }
        }

        child = next;
    }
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
    const auto state = processor.apvts.copyState();
    if (! state.isValid())
        return;

    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    // A restored block leaves its A/B element inside the parameter state; drop
    // it so the block carries exactly one, however often it is restored and saved.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (OrvanePresets::hasTag (*child, kABCompareTag))
            xml->removeChildElement (child, true);
        child = next;
    }

    writeStableParameterValues (processor, *xml);

    auto* ab = xml->createNewChildElement (kABCompareTag);
    ab->setAttribute ("activeSlot", processor.slotAActive ? "A" : "B");
    writeSlot (*ab, kSlotATag, processor.slotASnapshot);
    writeSlot (*ab, kSlotBTag, processor.slotBSnapshot);

    xml->setAttribute ("tooltipsEnabled", processor.tooltipsEnabled.load() ? 1 : 0);

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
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
