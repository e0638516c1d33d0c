#include "presets/PluginStateBlock.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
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

// The parameter an element of the tree names, looked for first at the place it has in
// the tree the value-tree state builds (in the processor's order), then by identifier.
juce::RangedAudioParameter* parameterNamed (TheOrvaneAudioProcessor& processor, const juce::String& id, int place)
{
    const auto& parameters = processor.getParameters();
    if (place >= 0 && place < parameters.size())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[place]);
            ranged != nullptr && ranged->paramID == id)
            return ranged;
    return processor.apvts.getParameter (id);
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
    int place = 0;
    for (auto* child : stateXml.getChildWithTagNameIterator (OrvanePresets::kParamTag))
    {
        if (! child->hasAttribute ("value"))
            continue;
        if (auto* parameter = parameterNamed (processor, child->getStringAttribute ("id"), place++))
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

// What a save writes: the tree with the values in effect (made as XML, for each try at
// the block), and the A/B slots.
struct StateSource
{
    std::function<std::unique_ptr<juce::XmlElement>()> treeXml;
    const OrvanePresets::EligibleSnapshot& slotA;
    const OrvanePresets::EligibleSnapshot& slotB;
    bool slotAActive;
};

std::unique_ptr<juce::XmlElement> createStateXml (TheOrvaneAudioProcessor& processor, const StateSource& source,
                                                  bool onlyKnown)
{
    auto xml = source.treeXml();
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
    ab->setAttribute ("activeSlot", source.slotAActive ? "A" : "B");
    writeSlot (*ab, kSlotATag, source.slotA, onlyKnown ? &eligible : nullptr);
    writeSlot (*ab, kSlotBTag, source.slotB, onlyKnown ? &eligible : nullptr);

    xml->setAttribute ("tooltipsEnabled", processor.areTooltipsEnabled() ? 1 : 0);
    return xml;
}

void writeBlock (TheOrvaneAudioProcessor& processor, const StateSource& source, juce::MemoryBlock& destination)
{
    auto xml = createStateXml (processor, source, false);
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
        xml = createStateXml (processor, source, true);
        if (xml == nullptr)
            return;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        jassert (readerTakes (block));
    }

    destination = std::move (block);
}

const juce::Identifier& idProperty()
{
    static const juce::Identifier id { "id" };
    return id;
}

const juce::Identifier& valueProperty()
{
    static const juce::Identifier id { "value" };
    return id;
}

// The state's XML as createStateXml makes it from a published state, with the tree's own
// values (made stable as a save makes them), and each element of the root noted with the
// parameter it names and the tree's value and text.
std::unique_ptr<PluginStateExchange::SaveTemplate> makeSaveTemplate (TheOrvaneAudioProcessor& processor,
                                                                     const PluginStateExchange::Snapshot& published)
{
    auto made = std::make_unique<PluginStateExchange::SaveTemplate>();
    made->xml = createStateXml (processor,
                                { [&published] { return published.tree.createXml(); }, published.slotA, published.slotB,
                                  published.slotAActive },
                                false);
    if (made->xml == nullptr)
        return nullptr;

    // The XML's elements are the tree's children in their order, less any A/B element: the
    // tree's value of each (as it was before it was made stable) is found walking both.
    int place = 0, treePlace = 0;
    const auto numTreeChildren = published.tree.getNumChildren();
    for (auto* child : made->xml->getChildIterator())
    {
        PluginStateExchange::SaveTemplate::Element element;
        const auto id = child->getStringAttribute (idProperty());
        auto* parameter = id.isNotEmpty() && ! OrvanePresets::hasTag (*child, kABCompareTag)
                              ? parameterNamed (processor, id, place)
                              : nullptr;
        ++place;
        if (parameter != nullptr)
        {
            element.parameterIndex = parameter->getParameterIndex();
            element.isParameterElement = child->hasTagName (OrvanePresets::kParamTag);
            while (treePlace < numTreeChildren
                   && published.tree.getChild (treePlace).getProperty (idProperty()).toString() != id)
                ++treePlace;
            if (treePlace < numTreeChildren)
            {
                const auto treeChild = published.tree.getChild (treePlace++);
                if (const auto* value = treeChild.getPropertyPointer (valueProperty()))
                {
                    element.treeValue = (float) *value;
                    element.treeText = child->getStringAttribute (valueProperty());
                    element.held = element.treeValue;
                }
            }
        }
        made->elements.push_back (std::move (element));
    }
    return made;
}

// Puts the parameters' values (by parameter index) into a template's XML as
// createStateXml would have written them: a value the tree held keeps the tree's text;
// any other is written as the tree would write it and then made stable. Only the values
// that differ from those the XML holds are touched.
void putValuesIntoTemplate (TheOrvaneAudioProcessor& processor, PluginStateExchange::SaveTemplate& made,
                            const std::vector<float>& values)
{
    const auto& parameters = processor.getParameters();
    size_t place = 0;
    for (auto* child : made.xml->getChildIterator())
    {
        auto& element = made.elements[place++];
        if (element.parameterIndex < 0 || (size_t) element.parameterIndex >= values.size())
            continue;
        const auto value = values[(size_t) element.parameterIndex];
        if (element.held == value)
            continue;
        element.held = value;
        if (element.treeValue == value)
        {
            child->setAttribute (valueProperty(), element.treeText);
            continue;
        }
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[element.parameterIndex]);
        const auto written = element.isParameterElement && ranged != nullptr ? stableUnderRestore (*ranged, value)
                                                                             : value;
        child->setAttribute (valueProperty(), juce::var (written).toString());
    }
}

// Writes the parameters' values (by parameter index) into the tree's XML as the
// value-tree state's own flush writes them into the tree: a value the tree already
// holds keeps its text, any other is written as the tree would write it.
void takeValuesFromParameterValues (TheOrvaneAudioProcessor& processor, juce::XmlElement& treeXml,
                                    const std::vector<float>& values)
{
    int place = 0;
    for (auto* child : treeXml.getChildIterator())
    {
        auto* parameter = parameterNamed (processor, child->getStringAttribute (idProperty()), place++);
        const auto index = parameter != nullptr ? parameter->getParameterIndex() : -1;
        if (index < 0 || (size_t) index >= values.size())
            continue;
        const auto value = values[(size_t) index];
        if (! child->hasAttribute (valueProperty()) || (float) child->getDoubleAttribute (valueProperty()) != value)
            child->setAttribute (valueProperty(), juce::var (value).toString());
    }
}

// The tree the value-tree state makes of a restored one: a child (identifier
// only) is appended for each parameter the restored tree lacks, in the order
// of the identifiers' code points, as the tree state appends them.
void addMissingParameterChildren (TheOrvaneAudioProcessor& processor, juce::ValueTree& tree)
{
    // A tree the plug-in wrote holds every parameter, in the processor's order.
    const auto& parameters = processor.getParameters();
    if (tree.getNumChildren() >= parameters.size())
    {
        int place = 0;
        for (auto* parameter : parameters)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || tree.getChild (place).getProperty (idProperty()).toString() != ranged->paramID)
                break;
            ++place;
        }
        if (place == parameters.size())
            return;
    }

    std::set<juce::String> present;
    for (const auto& child : tree)
        present.insert (child.getProperty (idProperty()).toString());

    std::vector<juce::String> missing;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (present.count (ranged->paramID) == 0)
                missing.push_back (ranged->paramID);
    std::sort (missing.begin(), missing.end(),
               [] (const auto& a, const auto& b) { return a.getCharPointer().compare (b.getCharPointer()) < 0; });

    static const juce::Identifier paramType { OrvanePresets::kParamTag };
    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty(), id, nullptr);
        tree.appendChild (child, nullptr);
    }
}

// Sets every parameter to the value the tree gives it (its default where the
// tree gives none), as the value-tree state does when the tree replaces its
// own; returns the indices of the parameters whose value changed.
std::vector<int> setParameterValuesFrom (TheOrvaneAudioProcessor& processor, const juce::ValueTree& tree,
                                         const std::vector<std::atomic<float>*>& rawValues)
{
    std::vector<int> changed;
    int place = 0;
    for (const auto& child : tree)
    {
        auto* parameter = parameterNamed (processor, child.getProperty (idProperty()).toString(), place++);
        if (parameter == nullptr)
            continue;
        const auto plainDefault = parameter->convertFrom0to1 (parameter->getDefaultValue());
        const auto value = (float) child.getProperty (valueProperty(), plainDefault);
        if (value != rawValues[(size_t) parameter->getParameterIndex()]->load())
        {
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            changed.push_back (parameter->getParameterIndex());
        }
    }
    return changed;
}

// Makes the tree state's tree hold a tree restored on a host's thread without
// writing any parameter's value. Whatever writes a value into the tree hands it
// to the parameter, and the value the tree would hand over may be older than the
// parameter's: automation may have set it since the restore did (the first
// blocks after a host's restore often do). So each parameter keeps its element
// (the tree state's own, with its value; any other attribute the restored
// element had is dropped), moved to the restored element's place; the root's
// attributes and the elements of no parameter are the restored tree's.
void installRestoredTree (TheOrvaneAudioProcessor& processor, const juce::ValueTree& restored)
{
    auto& live = processor.apvts.state;

    std::map<juce::String, juce::ValueTree> parameterElements; // in the order of the identifiers' code points
    for (const auto& child : live)
    {
        const auto id = child.getProperty (idProperty()).toString();
        if (processor.apvts.getParameter (id) != nullptr)
            parameterElements.emplace (id, child);
    }

    std::vector<juce::ValueTree> wanted;
    std::set<juce::String> placed;
    for (const auto& child : restored)
    {
        const auto id = child.getProperty (idProperty()).toString();
        const auto found = parameterElements.find (id);
        if (found == parameterElements.end())
            wanted.push_back (child.createCopy());
        else if (placed.insert (id).second)
            wanted.push_back (found->second);
    }
    // An element the tree state made for a parameter stays, or the parameter
    // would lose its place in the tree.
    for (const auto& [id, element] : parameterElements)
        if (placed.count (id) == 0)
            wanted.push_back (element);

    for (int i = live.getNumChildren(); --i >= 0;)
        if (std::find (wanted.begin(), wanted.end(), live.getChild (i)) == wanted.end())
            live.removeChild (i, nullptr);
    for (int i = 0; i < (int) wanted.size(); ++i)
    {
        if (live.getChild (i) == wanted[(size_t) i])
            continue;
        const auto at = live.indexOf (wanted[(size_t) i]);
        if (at >= 0)
            live.moveChild (at, i, nullptr);
        else
            live.addChild (wanted[(size_t) i], i, nullptr);
    }

    for (int i = 0; i < restored.getNumProperties(); ++i)
    {
        const auto name = restored.getPropertyName (i);
        live.setProperty (name, restored.getProperty (name), nullptr);
    }
    for (int i = live.getNumProperties(); --i >= 0;)
        if (! restored.hasProperty (live.getPropertyName (i)))
            live.removeProperty (live.getPropertyName (i), nullptr);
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
    auto& exchange = processor.stateExchange;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const PluginStateExchange::ScopedChange change (exchange);
        const auto tree = processor.apvts.copyState();
        writeBlock (processor,
                    { [&tree] { return tree.createXml(); }, processor.slotASnapshot, processor.slotBSnapshot,
                      processor.slotAActive },
                    destination);
        return;
    }

    // A host's own thread: the tree and the slots as last published, with the
    // values the parameters hold. Under the state lock, so that a whole-state
    // change on the message thread is seen entirely or not at all.
    PluginStateExchange::SavedBlock saved;
    {
        const juce::ScopedLock lock (exchange.getLock());
        saved.published = exchange.published();
        saved.values.reserve (processor.rawValues.size());
        for (auto* raw : processor.rawValues)
            saved.values.push_back (raw != nullptr ? raw->load() : 0.0f);
    }
    saved.tooltipsEnabled = processor.areTooltipsEnabled();

    // Those and nothing else make the block: a host that saves again with nothing
    // changed (as hosts do for every plug-in of a session at each snapshot) is given
    // the block made the last time.
    if (exchange.takeSavedBlock (saved, destination))
        return;

    // The state's template (made at the state's first save, then kept) takes the values
    // that moved since, as the whole state's XML would: see putValuesIntoTemplate.
    if (saved.saveTemplate == nullptr)
        saved.saveTemplate = makeSaveTemplate (processor, *saved.published);
    if (saved.saveTemplate != nullptr)
    {
        putValuesIntoTemplate (processor, *saved.saveTemplate, saved.values);
        saved.saveTemplate->xml->setAttribute ("tooltipsEnabled", saved.tooltipsEnabled ? 1 : 0);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*saved.saveTemplate->xml, block);
        if (readerTakes (block))
        {
            destination = block;
            saved.block = std::move (block);
            exchange.keepSavedBlock (std::move (saved));
            return;
        }
    }

    // A block the reader's screen refuses is written again with only what the plug-in
    // knows (see writeBlock).
    const auto& published = *saved.published;
    writeBlock (processor,
                { [&]
                  {
                      auto tree = published.tree.createXml();
                      if (tree != nullptr)
                          takeValuesFromParameterValues (processor, *tree, saved.values);
                      return tree;
                  },
                  published.slotA, published.slotB, published.slotAActive },
                destination);
}

bool PluginStateBlock::read (TheOrvaneAudioProcessor& processor, const void* data, int sizeInBytes)
{
    // Everything up to the change reads only the block, on whichever thread calls.
    auto root = unwrapBlock (data, sizeInBytes);
    if (root == nullptr)
        return false;
    if (! root->getTagName().equalsIgnoreCase (TheOrvaneAudioProcessor::kParameterStateType))
        return false;

    migrateCutoffs (*root);
    sanitiseParameterElements (*root);

    PluginStateExchange::Snapshot restored;
    bool useStoredSlots = false;
    if (auto* ab = OrvanePresets::findFirstChild (*root, kABCompareTag))
    {
        const bool hasA = readSlot (*ab, kSlotATag, restored.slotA);
        const bool hasB = readSlot (*ab, kSlotBTag, restored.slotB);
        useStoredSlots = hasA && hasB && ! restored.slotA.empty() && ! restored.slotB.empty();
        restored.slotAActive = ab->getStringAttribute ("activeSlot") != "B";
    }
    const auto tooltips = readBooleanAttribute (*root, "tooltipsEnabled", true);

    auto& exchange = processor.stateExchange;
    const PluginStateExchange::ScopedChange change (exchange);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const ScopedBulkStateApplication bulk;
            processor.apvts.replaceState (juce::ValueTree::fromXml (*root));
        }

        if (useStoredSlots)
        {
            processor.slotASnapshot = std::move (restored.slotA);
            processor.slotBSnapshot = std::move (restored.slotB);
            processor.slotAActive = restored.slotAActive;
        }
        else
        {
            processor.slotASnapshot = OrvanePresets::captureEligibleSnapshot (processor, processor.apvts);
            processor.slotBSnapshot = processor.slotASnapshot;
            processor.slotAActive = true;
        }

        processor.presetManager.restoreActiveIdentityFromState();
        processor.undoManager.clearUndoHistory();
        processor.setTooltipsEnabled (tooltips);
        publish (processor);
        return true;
    }

    // A host's own thread: the values are set here and now, the rest waits for
    // the message thread. With an editor open the message thread is asked first, so
    // that its turn comes ahead of the control updates the new values post; without
    // one, last, so that it does not wake to wait for this thread's lock.
    const bool editorOpen = processor.editorOpen.load();
    if (editorOpen)
        exchange.requestTakeUp();

    restored.tree = juce::ValueTree::fromXml (*root);
    addMissingParameterChildren (processor, restored.tree);
    PluginStateExchange::HostRestore restore;
    restore.changedParameters = setParameterValuesFrom (processor, restored.tree, processor.rawValues);

    if (! useStoredSlots)
    {
        restored.slotA = OrvanePresets::captureEligibleSnapshot (processor, processor.apvts);
        restored.slotB = restored.slotA;
        restored.slotAActive = true;
    }
    processor.setTooltipsEnabled (tooltips);

    PluginStateExchange::Snapshot published { restored.tree.createCopy(), restored.slotA, restored.slotB,
                                              restored.slotAActive };
    restore.state = std::move (restored);
    exchange.queueHostRestore (std::move (restore), std::move (published));
    if (! editorOpen)
        exchange.requestTakeUp();
    return true;
}

void PluginStateBlock::takeUpHostRestores (TheOrvaneAudioProcessor& processor)
{
    auto restores = processor.stateExchange.takeHostRestores();
    if (restores.empty())
        return;

    const auto& parameters = processor.getParameters();
    for (auto& restore : restores)
    {
        // The restore set the values already. The tree takes them through the
        // tree state's own flush, which writes a value without handing it back
        // to its parameter, so that the history cleared below holds none of them.
        processor.apvts.copyState();
        installRestoredTree (processor, restore.state.tree);
        // The new values reached an open editor's controls as updates posted from the
        // host's thread. Announced again here, inside the bulk flag, the controls take
        // them at once, as the whole-state change they are (so a stage whose filter type
        // changed is not selected). Without an editor there is nobody to tell: the
        // wrapper's listeners heard of every value when the host set it, and would take
        // an announcement now for a change of the plug-in's own to report to the host,
        // from this thread, while the host may be calling them on its own.
        if (processor.getActiveEditor() != nullptr)
        {
            const ScopedBulkStateApplication bulk;
            for (const auto index : restore.changedParameters)
                if (auto* parameter = parameters[index])
                    parameter->sendValueChangedMessageToListeners (parameter->getValue());
        }

        processor.slotASnapshot = std::move (restore.state.slotA);
        processor.slotBSnapshot = std::move (restore.state.slotB);
        processor.slotAActive = restore.state.slotAActive;
        processor.presetManager.restoreActiveIdentityFromState();
        processor.undoManager.clearUndoHistory();
    }
    publish (processor);
}

void PluginStateBlock::publish (TheOrvaneAudioProcessor& processor)
{
    if (processor.statePublishingDeferred)
        return;

    // Off the message thread (an instance being built) the tree state's own copy
    // takes the copy under its lock, with the values the parameters hold.
    auto tree = juce::MessageManager::existsAndIsCurrentThread() ? processor.apvts.state.createCopy()
                                                                 : processor.apvts.copyState();
    processor.stateExchange.publish (
        { std::move (tree), processor.slotASnapshot, processor.slotBSnapshot, processor.slotAActive });
}
