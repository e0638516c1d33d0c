#include "presets/PresetManager.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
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

std::set<juce::String> eligibleIdSet (const juce::AudioProcessor& processor)
{
    const auto ids = OrvanePresets::getPresetEligibleParameterIDs (processor);
    return { ids.begin(), ids.end() };
}

bool setValuesInPlace (TheOrvaneAudioProcessor& processor, const juce::ValueTree& fresh)
{
    // An instance being built has nothing listening to its tree yet, and the tree
    // state made a tree of exactly this shape. Setting only the values that differ
    // leaves the tree as a replace would, without reconnecting every parameter to
    // a new child (a search per parameter).
    auto& state = processor.apvts.state;
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    if (state.getNumProperties() != 0 || state.getNumChildren() != fresh.getNumChildren())
        return false;
    for (int i = 0; i < fresh.getNumChildren(); ++i)
    {
        const auto have = state.getChild (i);
        const auto want = fresh.getChild (i);
        if (have.getType() != want.getType() || have.getNumChildren() != 0 || have.getNumProperties() != 2
            || have.getProperty (idProperty) != want.getProperty (idProperty) || ! have.hasProperty (valueProperty))
            return false;
    }

    // No other thread can reach an instance still being built: no lock.
    for (int i = 0; i < fresh.getNumChildren(); ++i)
        state.getChild (i).setProperty (valueProperty, fresh.getChild (i).getProperty (valueProperty), nullptr);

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

int PresetManager::loadPreset (const juce::XmlElement& root, OrvanePresets::PresetOrigin origin,
                               const juce::String& key, juce::String displayName)
{
    using namespace OrvanePresets;

    if (! hasTag (root, kRootTag))
        return wrongRootElement;
    if (! passesSchemaTest (root))
        return wrongSchemaVersion;

    auto* parameters = findFirstChild (root, kParametersTag);
    if (parameters == nullptr)
        return unreadableDocument;

    const PluginStateExchange::ScopedChange change (processor.stateExchange);

    // Document order, so a later PARAM for the same identifier wins.
    const auto eligible = eligibleIdSet (processor);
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

    replaceStateOverDefaults (values);

    if (displayName.isEmpty())
        if (auto metadata = readMetadata (root))
            displayName = metadata->name;

    auto& identity = activeIdentity();
    identity.origin = origin;
    identity.setKeyAndDisplayName (key, displayName);
    captureReferenceSnapshot();
    writeIdentityPropertiesToState();

    // The values have not moved since the reference was captured.
    auto& slot = processor.slotAActive ? processor.slotASnapshot : processor.slotBSnapshot;
    slot = identity.referenceSnapshot;

    PluginStateBlock::publish (processor);
    processor.undoManager.clearUndoHistory();
    return loaded;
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
    // The flag tells the editor's controls, on the message thread, that a change is a
    // whole-state one. An instance being built on a host's thread (its first preset)
    // has no editor and leaves the flag, shared by every instance, alone.
    std::optional<ScopedBulkStateApplication> bulk;
    if (juce::MessageManager::existsAndIsCurrentThread())
        bulk.emplace();

    const auto bypass = processor.apvts.getRawParameterValue (OrvaneParamIDs::pluginBypass)->load();

    auto fresh = defaultParameterState();

    // One pass over the children (each identifier appears once), not a search per value.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    if (! values.empty())
        for (auto child : fresh)
            if (const auto found = values.find (child.getProperty (idProperty).toString()); found != values.end())
                child.setProperty (valueProperty, found->second, nullptr);

    auto bypassChild = fresh.getChildWithProperty ("id", OrvaneParamIDs::pluginBypass);
    if (bypassChild.isValid())
        bypassChild.setProperty ("value", (double) bypass, nullptr);

    if (processor.statePublishingDeferred && setValuesInPlace (processor, fresh))
        return;

    processor.apvts.replaceState (fresh);
}

juce::ValueTree PresetManager::defaultParameterState() const
{
    std::vector<const juce::RangedAudioParameter*> parameters;
    for (const auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            parameters.push_back (ranged);
    std::sort (parameters.begin(), parameters.end(),
               [] (const auto* a, const auto* b)
               { return a->paramID.getCharPointer().compare (b->paramID.getCharPointer()) < 0; });

    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    juce::ValueTree fresh (processor.apvts.state.getType());
    for (const auto* parameter : parameters)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, parameter->paramID, nullptr);
        // As the tree state stores it: the plain default in single precision.
        const float plainDefault = parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueProperty, (double) plainDefault, nullptr);
        fresh.appendChild (child, nullptr);
    }
    return fresh;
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
