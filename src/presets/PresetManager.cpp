#include "presets/PresetManager.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/PluginStateBlock.h"
#include "presets/UserPresetWriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace
{
const juce::Identifier kOriginProperty { "currentPresetOrigin" };
const juce::Identifier kKeyProperty { "currentPresetKey" };
const juce::Identifier kDisplayNameProperty { "currentPresetDisplayName" };

// Every instance has the same parameters: their identifiers are gathered once per
// process and never changed after.
const std::set<juce::String>& eligibleIdSet (const juce::AudioProcessor& processor)
{
    static const std::set<juce::String> ids = [&processor]
    {
        const auto list = OrvanePresets::getPresetEligibleParameterIDs (processor);
        return std::set<juce::String> (list.begin(), list.end());
    }();
    return ids;
}

const juce::Identifier& idProperty()
{
    static const juce::Identifier id ("id");
    return id;
}

const juce::Identifier& valueProperty()
{
    static const juce::Identifier id ("value");
    return id;
}

const juce::Identifier& parameterType()
{
    static const juce::Identifier type ("PARAM");
    return type;
}

juce::ValueTree treeOf (const juce::Identifier& type, const PresetManager::ParameterImage& image)
{
    juce::ValueTree tree (type);
    for (const auto& [id, value] : image)
    {
        juce::ValueTree child (parameterType());
        child.setProperty (idProperty(), id, nullptr);
        child.setProperty (valueProperty(), value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

bool setValuesInPlace (TheOrvaneAudioProcessor& processor, const PresetManager::ParameterImage& fresh)
{
    // An instance being built has nothing listening to its tree yet, and the tree
    // state made a tree of exactly this shape. Setting only the values that differ
    // leaves the tree as a replace would, without reconnecting every parameter to
    // a new child (a search per parameter).
    auto& state = processor.apvts.state;
    if (state.getNumProperties() != 0 || state.getNumChildren() != (int) fresh.size())
        return false;
    for (int i = 0; i < (int) fresh.size(); ++i)
    {
        const auto have = state.getChild (i);
        if (have.getType() != parameterType() || have.getNumChildren() != 0 || have.getNumProperties() != 2
            || have.getProperty (idProperty()).toString() != fresh[(size_t) i].first
            || ! have.hasProperty (valueProperty()))
            return false;
    }

    // No other thread can reach an instance still being built: no lock.
    for (int i = 0; i < (int) fresh.size(); ++i)
        state.getChild (i).setProperty (valueProperty(), fresh[(size_t) i].second, nullptr);

    // As after a replace: the tree takes the values as the parameters now hold them.
    processor.apvts.copyState();
    if (auto* undo = processor.apvts.undoManager)
        undo->clearUndoHistory();
    return true;
}
} // namespace

PresetManager::PresetManager (TheOrvaneAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

PresetManager::PresetIdentity& PresetManager::activeIdentity() noexcept
{
    return identityForSlot (processor.slotAActive);
}

juce::String PresetManager::originToText (int origin)
{
    switch (origin)
    {
        case OrvanePresets::factory: return "factory";
        case OrvanePresets::user: return "user";
        case OrvanePresets::custom: return "custom";
        default: return {};
    }
}

int PresetManager::loadPreset (const juce::String& documentText, OrvanePresets::PresetOrigin origin,
                               const juce::String& key, juce::String displayName)
{
    const auto root = OrvanePresets::parseUntrustedXml (documentText);
    if (root == nullptr)
        return unreadableDocument;
    return loadPreset (*root, origin, key, std::move (displayName));
}

std::variant<std::map<juce::String, double>, int> PresetManager::readPresetValues (const juce::XmlElement& root) const
{
    using namespace OrvanePresets;

    if (! hasTag (root, kRootTag))
        return wrongRootElement;
    if (! passesSchemaTest (root))
        return wrongSchemaVersion;

    auto* parameters = findFirstChild (root, kParametersTag);
    if (parameters == nullptr)
        return unreadableDocument;

    // Document order, so a later PARAM for the same identifier wins.
    const auto& eligible = eligibleIdSet (processor);
    std::map<juce::String, double> values;
    for (auto* child : parameters->getChildIterator())
    {
        if (! hasTag (*child, kParamTag))
            continue;
        const auto id = child->getStringAttribute ("id");
        if (eligible.count (id) == 0 || ! child->hasAttribute ("value"))
            continue;
        if (auto value = readFiniteValue (child->getStringAttribute ("value")))
            values[id] = *value;
    }
    return values;
}

int PresetManager::loadPreset (const juce::XmlElement& root, OrvanePresets::PresetOrigin origin,
                               const juce::String& key, juce::String displayName)
{
    auto read = readPresetValues (root);
    if (const auto* refused = std::get_if<int> (&read))
        return *refused;

    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    replaceStateOverDefaults (std::get<0> (read));

    if (displayName.isEmpty())
        if (auto metadata = OrvanePresets::readMetadata (root))
            displayName = metadata->name;

    takeLoadedIdentity (origin, key, displayName, nullptr);
    return loaded;
}

bool PresetManager::startOnInitPreset()
{
    // What the embedded document gives over the defaults never changes.
    struct InitImage
    {
        bool readable = false;
        ParameterImage fresh;
        juce::String displayName;
    };
    static const InitImage init = [this]
    {
        InitImage image;
        const auto text = FactoryPresetRegistry::getXmlForKey ("Init");
        const auto root = text ? OrvanePresets::parseUntrustedXml (*text) : nullptr;
        if (root == nullptr)
            return image;
        const auto read = readPresetValues (*root);
        if (const auto* values = std::get_if<0> (&read))
        {
            image.readable = true;
            image.fresh = imageOverDefaults (*values);
            if (auto metadata = OrvanePresets::readMetadata (*root))
                image.displayName = metadata->name;
        }
        return image;
    }();
    if (! init.readable)
        return false;

    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    replaceStateWith (init.fresh);

    // Every instance holds the same values now: the first one captures them for all.
    static const OrvanePresets::EligibleSnapshot reference = OrvanePresets::captureEligibleSnapshot (processor,
                                                                                                     processor.apvts);
    takeLoadedIdentity (OrvanePresets::factory, "Init", init.displayName, &reference);
    return true;
}

void PresetManager::takeLoadedIdentity (OrvanePresets::PresetOrigin origin, const juce::String& key,
                                        const juce::String& displayName,
                                        const OrvanePresets::EligibleSnapshot* reference)
{
    auto& identity = activeIdentity();
    identity.origin = origin;
    identity.setKeyAndDisplayName (key, displayName);
    if (reference != nullptr)
        identity.referenceSnapshot = *reference;
    else
        captureReferenceSnapshot();
    writeIdentityPropertiesToState();

    // The values have not moved since the reference was captured.
    auto& slot = processor.slotAActive ? processor.slotASnapshot : processor.slotBSnapshot;
    slot = identity.referenceSnapshot;

    PluginStateBlock::publish (processor);
    processor.undoManager.clearUndoHistory();
}

void PresetManager::captureReferenceSnapshot()
{
    activeIdentity().referenceSnapshot = OrvanePresets::captureEligibleSnapshot (processor, processor.apvts);
}

void PresetManager::writeIdentityPropertiesToState()
{
    const PluginStateExchange::ScopedChange change (processor.stateExchange);

    // Identities are also filled field by field; what reaches the state must be
    // text the state writer can write back readably.
    auto& identity = activeIdentity();
    identity.setKeyAndDisplayName (identity.key, identity.displayName);
    auto& state = processor.apvts.state;
    state.setProperty (kOriginProperty, originToText (identity.origin), nullptr);
    state.setProperty (kKeyProperty, identity.key, nullptr);
    state.setProperty (kDisplayNameProperty, identity.displayName, nullptr);
    PluginStateBlock::publish (processor);
}

bool PresetManager::switchToSlot (bool selectSlotA)
{
    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    if (processor.slotAActive == selectSlotA)
        return false;

    auto& leaving = processor.slotAActive ? processor.slotASnapshot : processor.slotBSnapshot;
    leaving = OrvanePresets::captureEligibleSnapshot (processor, processor.apvts);

    processor.slotAActive = selectSlotA;
    const auto& entering = selectSlotA ? processor.slotASnapshot : processor.slotBSnapshot;

    // A slot restored from a state block may hold identifiers of no parameter,
    // or values no parameter can take; those stay in the slot but are not applied.
    const auto eligible = eligibleIdSet (processor);
    std::map<juce::String, double> values;
    for (const auto& [id, value] : entering)
        if (eligible.count (id) != 0 && std::isfinite (value))
            values[id] = (double) value;

    replaceStateOverDefaults (values);
    processor.undoManager.clearUndoHistory();
    writeIdentityPropertiesToState();
    return true;
}

void PresetManager::replaceStateOverDefaults (const std::map<juce::String, double>& values)
{
    replaceStateWith (imageOverDefaults (values));
}

PresetManager::ParameterImage PresetManager::imageOverDefaults (const std::map<juce::String, double>& values) const
{
    auto fresh = defaultImage().children;
    // One pass over the children (each identifier appears once), not a search per value.
    if (! values.empty())
        for (auto& [id, value] : fresh)
            if (const auto found = values.find (id); found != values.end())
                value = found->second;
    return fresh;
}

void PresetManager::replaceStateWith (ParameterImage fresh)
{
    // The flag tells the editor's controls, on the message thread, that a change is a
    // whole-state one. An instance being built on a host's thread (its first preset)
    // has no editor and leaves the flag, shared by every instance, alone.
    std::optional<ScopedBulkStateApplication> bulk;
    if (juce::MessageManager::existsAndIsCurrentThread())
        bulk.emplace();

    if (const auto bypassIndex = defaultImage().bypassIndex; bypassIndex >= 0)
        fresh[(size_t) bypassIndex].second =
            (double) processor.apvts.getRawParameterValue (OrvaneParamIDs::pluginBypass)->load();

    if (processor.statePublishingDeferred && setValuesInPlace (processor, fresh))
        return;

    processor.apvts.replaceState (treeOf (processor.apvts.state.getType(), fresh));
}

const PresetManager::DefaultImage& PresetManager::defaultImage() const
{
    static const DefaultImage image = [this]
    {
        std::vector<const juce::RangedAudioParameter*> parameters;
        for (const auto* parameter : processor.getParameters())
            if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);
        std::sort (parameters.begin(), parameters.end(),
                   [] (const auto* a, const auto* b)
                   { return a->paramID.getCharPointer().compare (b->paramID.getCharPointer()) < 0; });

        DefaultImage made;
        made.children.reserve (parameters.size());
        for (const auto* parameter : parameters)
        {
            if (parameter->paramID == OrvaneParamIDs::pluginBypass)
                made.bypassIndex = (int) made.children.size();
            // As the tree state stores it: the plain default in single precision.
            const float plainDefault = parameter->convertFrom0to1 (parameter->getDefaultValue());
            made.children.emplace_back (parameter->paramID, (double) plainDefault);
        }
        return made;
    }();
    return image;
}

juce::ValueTree PresetManager::defaultParameterState() const
{
    return treeOf (processor.apvts.state.getType(), defaultImage().children);
}

void PresetManager::restoreActiveIdentityFromState()
{
    using namespace OrvanePresets;

    auto& identity = activeIdentity();
    const auto& state = processor.apvts.state;
    const auto originText = state.getProperty (kOriginProperty).toString();
    const auto key = state.getProperty (kKeyProperty).toString();
    const auto displayName = state.getProperty (kDisplayNameProperty).toString();

    const auto origin = originText == "factory"  ? factory
                        : originText == "user"   ? user
                        : originText == "custom" ? custom
                                                 : none;

    if (origin != none && key.isNotEmpty() && xmlResolver)
    {
        if (auto text = xmlResolver (origin, key))
        {
            auto root = parseUntrustedXml (*text);
            if (root != nullptr && hasTag (*root, kRootTag) && passesSchemaTest (*root))
            {
                identity.origin = origin;
                identity.setKeyAndDisplayName (key, displayName);
                auto* parameters = findFirstChild (*root, kParametersTag);
                identity.referenceSnapshot = parameters != nullptr ? readParamList (*parameters) : EligibleSnapshot {};
                return;
            }
        }
    }

    identity.origin = custom;
    identity.setKeyAndDisplayName ({}, {});
    identity.referenceSnapshot.clear();
}

bool PresetManager::isSlotAActive() const noexcept { return processor.slotAActive; }

void PresetManager::undo()
{
    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    processor.undoManager.undo();
}

void PresetManager::redo()
{
    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    processor.undoManager.redo();
}

bool PresetManager::canUndo() const { return processor.undoManager.canUndo(); }

bool PresetManager::canRedo() const { return processor.undoManager.canRedo(); }

std::optional<juce::File> PresetManager::saveAsUserPreset (const juce::String& typedName)
{
    auto file = UserPresetWriter::save (processor, processor.apvts, typedName);
    if (! file)
        return std::nullopt;

    // A host saving on its own thread sees the new identity as soon as it is written.
    const PluginStateExchange::ScopedChange change (processor.stateExchange);
    auto& identity = activeIdentity();
    identity.origin = OrvanePresets::user;
    identity.setKeyAndDisplayName (file->getFileName(), UserPresetWriter::savedNameFor (typedName));
    captureReferenceSnapshot();
    writeIdentityPropertiesToState(); // and publishes it
    return file;
}
