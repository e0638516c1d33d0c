#pragma once

#include "presets/OrvanePresets.h"

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class TheOrvaneAudioProcessor;

// Loads presets into the processor and keeps, per A/B slot, the identity of
// the preset the user is working from. Message thread: the identities are its
// own, and a preset load or A/B switch holds the processor's state lock as any
// whole-state change does (see PluginStateExchange).
//
// The key and display name of an identity are only ever replaced as whole
// values (a swap of the string's shared text), never edited in place, so a
// reader on the message thread's timers sees either the old or the new text.
class PresetManager
{
public:
    struct PresetIdentity
    {
        int origin = OrvanePresets::none;
        juce::String key;
        juce::String displayName;
        OrvanePresets::EligibleSnapshot referenceSnapshot;

        // Keys come from file names and names from documents; only text that
        // the state writer can write back readably is kept.
        void setKeyAndDisplayName (juce::String newKey, juce::String newDisplayName)
        {
            newKey = OrvanePresets::toStorableText (newKey);
            newDisplayName = OrvanePresets::toStorableText (newDisplayName);
            key.swapWith (newKey);
            displayName.swapWith (newDisplayName);
        }
    };

    using XmlResolver = std::function<std::optional<juce::String> (OrvanePresets::PresetOrigin, const juce::String&)>;

    // Result codes of loadPreset.
    enum LoadResult
    {
        loaded = 0,
        unreadableDocument = 1,
        wrongSchemaVersion = 2,
        wrongRootElement = 3
    };

    explicit PresetManager (TheOrvaneAudioProcessor& processorToUse);

    // Applies a preset document over the parameter defaults, keeping the bypass.
    // Any non-zero result leaves everything as it was.
    int loadPreset (const juce::String& documentText, OrvanePresets::PresetOrigin origin, const juce::String& key,
                    juce::String displayName);

    // The same for a document already parsed with OrvanePresets::parseUntrustedXml:
    // the same checks and results, without parsing the text again.
    int loadPreset (const juce::XmlElement& root, OrvanePresets::PresetOrigin origin, const juce::String& key,
                    juce::String displayName);

    // Puts an instance being built on the embedded Init preset, as loadPreset would.
    // What the document gives is the same for every instance, so it is read once per
    // process. False (and nothing changed) when the document cannot be loaded.
    bool startOnInitPreset();

    void captureReferenceSnapshot();
    void writeIdentityPropertiesToState();

    // The A/B switch: stores the current values in the active slot, makes the
    // other slot active and applies its values over the defaults, keeping the
    // bypass. Returns false (and does nothing) when that slot is already active.
    bool switchToSlot (bool selectSlotA);
    bool isSlotAActive() const noexcept;

    // Undo and redo change values across the state: whole-state changes that hold
    // the state lock, after any restore a host made on its own thread.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    // Save-as: writes the current state as a user preset named from typedName and
    // moves the active slot's identity to the new file (the slot snapshots and the
    // undo history stay as they are). The file written, or nothing when it could not be.
    std::optional<juce::File> saveAsUserPreset (const juce::String& typedName);

    // Rebuilds the active identity from the identity properties of the current
    // parameter state through the resolver; anything unresolvable becomes custom.
    void restoreActiveIdentityFromState();

    PresetIdentity& activeIdentity() noexcept;
    PresetIdentity& identityForSlot (bool slotA) noexcept { return slotA ? slotAIdentity : slotBIdentity; }

    static juce::String originToText (int origin);

    TheOrvaneAudioProcessor& processor;
    PresetIdentity slotAIdentity;
    PresetIdentity slotBIdentity;
    XmlResolver xmlResolver;

    // The tree a freshly built processor's parameter state holds: one PARAM child per
    // parameter, in code-point order of the identifiers (the order the tree state makes
    // them in), each with its identifier and default plain value. Built from the
    // parameters themselves, without a second processor: a processor's tree state runs
    // a timer on the message thread, and one built and dropped on the host's thread
    // while a preset or state loads there could be destroyed in the middle of its timer.
    juce::ValueTree defaultParameterState() const;

    // A parameter tree as plain data: each PARAM child's identifier and value, in the
    // tree's order.
    using ParameterImage = std::vector<std::pair<juce::String, double>>;

private:
    // The parameter defaults as a tree of them holds them, made once per process
    // (every instance has the same parameters) and never changed after.
    struct DefaultImage
    {
        ParameterImage children;
        int bypassIndex = -1;
    };
    const DefaultImage& defaultImage() const;

    // The defaults with the given values in place.
    ParameterImage imageOverDefaults (const std::map<juce::String, double>& values) const;

    // The eligible values of a preset document, or the load result that refuses it.
    std::variant<std::map<juce::String, double>, int> readPresetValues (const juce::XmlElement& root) const;

    // Replaces the whole parameter state with a fresh tree of the given values (the
    // bypass keeps its current value), then clears the undo history.
    void replaceStateWith (ParameterImage fresh);
    void replaceStateOverDefaults (const std::map<juce::String, double>& values);

    // The end of a load: the active slot's identity becomes the preset's, with the
    // given reference (captured from the values now when none is given), and the slot
    // holds the reference.
    void takeLoadedIdentity (OrvanePresets::PresetOrigin origin, const juce::String& key,
                             const juce::String& displayName, const OrvanePresets::EligibleSnapshot* reference);

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
