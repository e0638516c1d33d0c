/*
 * Shows the active preset's name on a button, steps to its neighbours, opens the preset menu and
 * saves the current settings under a new name. Each tick compares the live parameters with the
 * reference snapshot of the active identity and updates the button's text, star and tooltip.
 * Arrows and menu work from one shared ordered list, and a choice from either ends in loadEntry.
 * Tooltip, list and menu are each cached with what they were built from, so a tick or click with
 * nothing changed does little work. Menu and dialog answer later, through safe pointers to the
 * strip.
 */
#include "ui/shell/PresetStripComponent.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/UserPresetListingCache.h"
#include "presets/UserPresetStore.h"
#include "presets/UserPresetWriter.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/SaveAsDialogContent.h"

#include <algorithm>
#include <cmath>

namespace
{
// The previous and next buttons draw a chevron instead of their text, whose
// only use is to tell the direction.
class ChevronNavLookAndFeel : public OrvaneLookAndFeel
{
public:
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool) override
    {
        // The sign sets the direction: with 1.5 the tip lies 1.5 right of the centre and the two
        // ends 1.5 left of it, and -1.5 mirrors that. Any text other than ">" points left.
        const auto d = button.getButtonText() == ">" ? 1.5f : -1.5f;
        const auto cx = 0.5f * (float) button.getWidth();
        const auto cy = 0.5f * (float) button.getHeight();

        juce::Path chevron;
        chevron.startNewSubPath (cx - d, cy - 5.0f);
        chevron.lineTo (cx + d, cy);
        chevron.lineTo (cx - d, cy + 5.0f);

        g.setColour (highlighted ? OrvanePalette::textPrimary
                                 : OrvanePalette::textMuted.withAlpha ((juce::uint8) 0xb2));
        g.strokePath (chevron, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
};

// The preset menu: a flat raised panel, items never ticked and without icons or
// shortcuts, quiet category headers.
class PresetPopupLookAndFeel : public OrvaneLookAndFeel
{
public:
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override
    {
        g.fillAll (OrvanePalette::raisedSurface);
        g.setColour (OrvanePalette::border);
        g.drawRect (0, 0, width, height, 1);
    }

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                            bool highlighted, bool, bool, const juce::String& text, const juce::String&,
                            const juce::Drawable*, const juce::Colour*) override
    {
        if (isSeparator)
        {
            const auto y = area.getY() + juce::jmax (area.getHeight(), 0) / 2;
            g.setColour (OrvanePalette::border);
            g.fillRect (area.getX() + 10, y, juce::jmax (area.getWidth() - 20, 0), 1);
            return;
        }

        if (highlighted)
        {
            g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x2e));
            g.fillRect (area);
        }

        const auto inner = juce::jmax (area.getWidth() - 24, 0);
        // An 18-pixel column stays free before the text although no tick is drawn in it. In a 200
        // wide item the text starts 30 in and has 200 - 24 - 18 = 158 left; a very narrow item
        // ends at zero, not below.
        const auto tickColumn = juce::jmin (inner, 18);
        g.setColour (OrvanePalette::textPrimary);
        // The same font choice as in getIdealPopupMenuItemSize. If the two differed, the width set
        // aside would not fit the text drawn, and drawFittedText would squeeze or shorten it.
        g.setFont (KavrinTypography::Fonts::get().fontForText (getPopupMenuFont(), text));
        g.drawFittedText (
            text, { area.getX() + 12 + tickColumn, area.getY(), inner - tickColumn, juce::jmax (area.getHeight(), 0) },
            juce::Justification::centredLeft, 1);
    }

    // A user preset's name may need a system font for some letters, whose widths
    // the menu's width then follows.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override
    {
        OrvaneLookAndFeel::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth,
                                                      idealHeight);
        if (isSeparator)
            return;
        const auto plain = getPopupMenuFont();
        const auto shown = KavrinTypography::Fonts::get().fontForText (plain, text);
        // The size from the base class stands, and just the difference between the two fonts is
        // added: a name 80 wide in the plain font and 92 in the other widens the item by 12.
        if (shown.getTypefacePtr() != plain.getTypefacePtr())
            idealWidth += juce::roundToInt (shown.getStringWidthFloat (text) - plain.getStringWidthFloat (text));
    }

    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& text) override
    {
        // The text sits at the foot of its area, so spare height falls above it and the header
        // stays close to its own items.
        g.setColour (OrvanePalette::textMuted);
        g.setFont (KavrinTypography::Fonts::get().medium (12.0f).withExtraKerningFactor (0.05f));
        g.drawFittedText (
            text,
            { area.getX() + 12, area.getY(), juce::jmax (area.getWidth() - 24, 0), juce::jmax (area.getHeight(), 0) },
            juce::Justification::bottomLeft, 1);
    }
};

ChevronNavLookAndFeel& getChevronNavLookAndFeel()
{
    // Built on first use and shared by all strips. Components keep a pointer to their
    // look-and-feel and do not own it, so it has to live longer than any one strip.
    static ChevronNavLookAndFeel instance;
    return instance;
}

PresetPopupLookAndFeel& getPresetPopupLookAndFeel()
{
    static PresetPopupLookAndFeel instance;
    return instance;
}

OrvaneLookAndFeel& getSaveAsDialogLookAndFeel()
{
    // Alerts and the save box can still be open when the strip that opened them is gone, so their
    // look belongs to no strip.
    static OrvaneLookAndFeel instance;
    return instance;
}

// A warning with one "OK" (Return): modal, no callback, deletes itself when dismissed.
void showWarningAlert (const juce::String& title, const juce::String& message)
{
    auto* alert = new juce::AlertWindow (title, message, juce::MessageBoxIconType::WarningIcon, nullptr);
    alert->setLookAndFeel (&getSaveAsDialogLookAndFeel());
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey));
    alert->enterModalState (true, nullptr, true);
}

// The description in a preset document's metadata; empty when there is none.
juce::String descriptionOf (const juce::XmlElement* root)
{
    // Null is accepted, so a caller can pass on the result of a read or parse without checking it
    // first.
    if (root == nullptr)
        return {};
    if (auto metadata = OrvanePresets::readMetadata (*root))
        return metadata->description;
    return {};
}

juce::String descriptionOf (const std::optional<juce::String>& documentText)
{
    if (! documentText)
        return {};
    // The parsed tree is a temporary that lasts until the end of this statement; the description
    // comes back as a string of its own.
    return descriptionOf (OrvanePresets::parseUntrustedXml (*documentText).get());
}

// A user preset's tooltip: its description, or a plain note when it has none.
juce::String userTooltipText (juce::String description)
{
    return description.isEmpty() ? juce::String ("User preset.") : description;
}

// Discrete values differ when their rounded values do, others beyond 0.0001; a
// value that is not a number never counts as a change.
bool valuesDiffer (bool discrete, float current, float reference)
{
    if (std::isnan (current) || std::isnan (reference))
        return false;
    // Discrete 1.9 and 2.1 both round to 2 and count as equal, while 1.4 and 1.6 differ. A
    // continuous value at 0.50005 against 0.5 is still unchanged; at 0.5002 it has changed.
    if (discrete)
        return std::round (current) != std::round (reference);
    return std::abs (current - reference) > 0.0001f;
}

void setTransparentBackground (juce::TextButton& button, juce::Colour textColour)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    // JUCE's stock button background takes its outline from the combo box colour, so that one is
    // cleared as well.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
}
} // namespace

PresetStripComponent::PresetStripComponent (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    // Every parameter but the bypass (which never marks), in the order of the
    // reference snapshot's keys, so that one walk through both compares them.
    for (auto* parameter : processorRef.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID.isNotEmpty() && withId->paramID != OrvaneParamIDs::pluginBypass)
                if (auto* raw = processorRef.apvts.getRawParameterValue (withId->paramID))
                    comparedParameters.push_back ({ withId->paramID, raw, parameter->isDiscrete() });
    // differsFromReference moves forward through both sequences and does not go back, so an
    // unsorted list here would make it miss changes.
    std::sort (comparedParameters.begin(), comparedParameters.end(),
               [] (const ComparedParameter& a, const ComparedParameter& b) { return a.id < b.id; });

    for (auto* chevron : { &previousButton, &nextButton })
    {
        setTransparentBackground (*chevron, OrvanePalette::textMuted);
        chevron->setLookAndFeel (&getChevronNavLookAndFeel());
    }
    setTransparentBackground (nameButton, OrvanePalette::textPrimary);

    previousButton.setTooltip ("Previous preset");
    previousButton.setTitle ("Previous preset");
    previousButton.onClick = [this] { step (false); };
    addAndMakeVisible (previousButton);

    nextButton.setTooltip ("Next preset");
    nextButton.setTitle ("Next preset");
    nextButton.onClick = [this] { step (true); };
    addAndMakeVisible (nextButton);

    nameButton.setTitle ("Preset");
    nameButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (nameButton);

    // Fills the button before the first tick. It has to follow the building of comparedParameters,
    // which the comparison behind the star reads.
    refreshFromState();

    // A large folder is read in the background before the first click needs it.
    UserPresetListingCache::getInstance()->prefetch();
}

PresetStripComponent::~PresetStripComponent()
{
    // The chevron look is shared and stays behind, so the buttons let go of it before they are
    // destroyed.
    previousButton.setLookAndFeel (nullptr);
    nextButton.setLookAndFeel (nullptr);
}

void PresetStripComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Each width is taken from what the ones before it left, so none goes negative. At 200 wide
    // the previous button covers 0 to 20, the name 24 to 176 and the next button 180 to 200. At 30
    // wide they get 20, 0 and 6.
    const auto previousWidth = juce::jmin (w, 20);
    const auto gap = juce::jmin (w - previousWidth, 4);
    const auto rest = w - previousWidth - gap;
    const auto nextWidth = juce::jmin (rest, 20);

    previousButton.setBounds (0, 0, previousWidth, h);
    nextButton.setBounds (w - nextWidth, 0, nextWidth, h);
    nameButton.setBounds (previousWidth + gap, 0, rest - nextWidth - juce::jmin (rest - nextWidth, 4), h);
}

// Parameter moves, preset changes and edits to the active preset's file are all noticed by this
// polling, so the refresh has to stay cheap when nothing changed.
void PresetStripComponent::tick() { refreshFromState(); }

bool PresetStripComponent::differsFromReference (const PresetManager::PresetIdentity& identity) const
{
    // Both sequences are ordered by identifier; the result does not depend on
    // which differing parameter is met first.
    const auto& reference = identity.referenceSnapshot;
    auto entry = reference.begin();
    for (const auto& parameter : comparedParameters)
    {
        // Steps over snapshot entries that have no compared parameter. With a snapshot of a, c, d
        // and parameters b, c, the walk for b stops at c without a match, and c is then compared
        // with its own entry.
        while (entry != reference.end() && entry->first < parameter.id)
            ++entry;
        // The parameters left over sort after the last entry and have no reference value, so they
        // do not count as changed. An empty snapshot therefore gives no star.
        if (entry == reference.end())
            return false;
        if (entry->first == parameter.id && valuesDiffer (parameter.discrete, parameter.value->load(), entry->second))
            return true;
    }
    return false;
}

juce::String PresetStripComponent::tooltipFor (const PresetManager::PresetIdentity& identity)
{
    // One slot for the preset last described; another preset overwrites it. The initialisers below
    // fill it by position: valid, origin, key, file, whether it exists, modification time, size,
    // text. A new member has to be fitted into both lists.
    auto& cache = referenceTooltip;

    if (identity.origin == OrvanePresets::factory)
    {
        // Factory documents never change, so the key alone decides.
        if (! (cache.valid && cache.origin == OrvanePresets::factory && cache.key == identity.key))
            cache = { true,
                      OrvanePresets::factory,
                      identity.key,
                      {},
                      false,
                      {},
                      0,
                      descriptionOf (FactoryPresetRegistry::getXmlForKey (identity.key)) };
        return cache.text;
    }

    if (identity.origin == OrvanePresets::user)
    {
        // A key that leads to no file becomes an empty File, which is then handled like a missing
        // one.
        const auto file = UserPresetStore::fileForKey (identity.key).value_or (juce::File());
        const auto exists = file != juce::File() && file.existsAsFile();
        // A missing file gets a fixed time and size, so its absence is cached too. When the file
        // comes back, the exists flag changes and the document is read.
        const auto modified = exists ? file.getLastModificationTime() : juce::Time();
        const auto size = exists ? file.getSize() : (juce::int64) 0;

        // A user's file can change under the same key, so its stamp is compared as well: a file
        // that grows from 4100 to 4180 bytes is read again at the next refresh.
        if (! (cache.valid && cache.origin == OrvanePresets::user && cache.key == identity.key && cache.file == file
               && cache.fileExists == exists && cache.modified == modified && cache.size == size))
        {
            // A missing or unreadable document gives an empty description and so the plain note.
            // That result is cached like any other, which spares a new attempt on each tick while
            // the file stays as it is.
            const auto description = exists ? descriptionOf (UserPresetStore::readPresetDocument (file).get())
                                            : juce::String();
            cache = { true, OrvanePresets::user,          identity.key, file, exists, modified,
                      size, userTooltipText (description) };
        }
        return cache.text;
    }

    return "The current settings do not exactly match a saved preset.";
}

void PresetStripComponent::refreshFromState()
{
    const auto& identity = processorRef.getPresetManager().activeIdentity();

    juce::String text;
    if (identity.origin == OrvanePresets::factory || identity.origin == OrvanePresets::user)
    {
        text = identity.displayName;
        // Worked out afresh at each refresh, so "Warm" becomes "Warm *" when a value moves away
        // and loses the star when the value is back.
        if (differsFromReference (identity))
            text << " *";
    }
    else
    {
        // Any other origin has no preset to differ from, so there is no star.
        text = "Custom";
    }

    // Runs on each tick, so the button is touched just when something differs.
    if (nameButton.getButtonText() != text)
        nameButton.setButtonText (text);

    const auto tooltip = tooltipFor (identity);
    if (nameButton.getTooltip() != tooltip)
        nameButton.setTooltip (tooltip);

    // The button's title stays "Preset"; the description gives assistive tools the current name
    // and star.
    if (nameButton.getDescription() != text)
        nameButton.setDescription (text);
}

const std::vector<PresetStripComponent::PresetListEntry>& PresetStripComponent::factoryPresetList()
{
    // Built once per process, as the factory presets do not change. Init comes first, then the
    // registry's categories in their own order. A key whose category is not in that order does not
    // get into the list.
    static const auto list = []
    {
        std::vector<PresetListEntry> factory;
        const auto keys = FactoryPresetRegistry::getAllKeys();

        if (keys.contains ("Init", false))
            factory.push_back (
                { OrvanePresets::factory, "Init", FactoryPresetRegistry::getDisplayNameForKey ("Init"), "Init" });

        for (const auto& category : FactoryPresetRegistry::getCategoryOrder())
        {
            // Init was added above; without this it would be listed twice.
            if (category == "Init")
                continue;

            std::vector<juce::String> inCategory;
            for (const auto& key : keys)
                if (FactoryPresetRegistry::getCategoryForKey (key) == category)
                    inCategory.push_back (key);

            // Sorted by the name shown, not the key, and without regard to case: "bass" comes
            // before "Drums", where a plain comparison would put the capital first.
            std::sort (inCategory.begin(), inCategory.end(),
                       [] (const juce::String& a, const juce::String& b)
                       {
                           return FactoryPresetRegistry::getDisplayNameForKey (a).compareIgnoreCase (
                                      FactoryPresetRegistry::getDisplayNameForKey (b))
                                  < 0;
                       });

            for (const auto& key : inCategory)
                factory.push_back (
                    { OrvanePresets::factory, key, FactoryPresetRegistry::getDisplayNameForKey (key), category });
        }
        return factory;
    }();
    return list;
}

void PresetStripComponent::appendUserPresets (std::vector<PresetListEntry>& list,
                                              const juce::Array<UserPresetStore::UserPresetEntry>& users)
{
    list.reserve (list.size() + (size_t) users.size());
    // The key is the file name with its extension, which UserPresetStore::fileForKey turns back
    // into a file when the preset is loaded. The order is that of the listing.
    for (const auto& user : users)
        list.push_back ({ OrvanePresets::user, user.file.getFileName(), user.name, user.category });
}

std::vector<PresetStripComponent::PresetListEntry> PresetStripComponent::buildOrderedPresetList() const
{
    // A copy the caller may keep or change. Unlike orderedPresetList it is put together again at
    // each call.
    auto list = factoryPresetList();
    // The user presets as far as they are known; the folder is not read on this thread.
    appendUserPresets (list, UserPresetListingCache::getInstance()->list().entries);
    return list;
}

std::shared_ptr<const std::vector<PresetStripComponent::PresetListEntry>> PresetStripComponent::orderedPresetList()
{
    const auto listing = UserPresetListingCache::getInstance()->list();
    // A new version gets a new list object, and the old one is left unchanged. Whoever still holds
    // the old list can go on reading it, and showPresetMenu can tell a change by comparing
    // pointers.
    if (orderedList == nullptr || listing.version != orderedListVersion)
    {
        auto list = std::make_shared<std::vector<PresetListEntry>> (factoryPresetList());
        appendUserPresets (*list, listing.entries);
        orderedList = std::move (list);
        // The version comes from the same listing as the entries. If the cache moves on in the
        // meantime, the next call sees a different number and builds again.
        orderedListVersion = listing.version;
    }
    return orderedList;
}

void PresetStripComponent::step (bool forward)
{
    // Held until the end of the step: loadEntry gets a reference into this list, which has to stay
    // alive even if the member is replaced during the load.
    const auto shared = orderedPresetList();
    const auto& list = *shared;
    if (list.empty())
        return;

    const auto& identity = processorRef.getPresetManager().activeIdentity();
    // Stays -1 when the active settings belong to no listed preset, for example custom ones or a
    // user preset that has left the listing.
    int current = -1;
    for (int i = 0; i < (int) list.size(); ++i)
        if ((int) list[(size_t) i].origin == identity.origin && list[(size_t) i].key == identity.key)
            current = i;

    const auto last = (int) list.size() - 1;
    int chosen = 0;
    // Wraps at both ends: with five entries, forward from 4 goes to 0 and back from 0 goes to 4.
    // With no current entry, either direction loads entry 0.
    if (current >= 0)
        chosen = forward ? (current == last ? 0 : current + 1) : (current == 0 ? last : current - 1);

    loadEntry (list[(size_t) chosen]);
}

void PresetStripComponent::loadEntry (const PresetListEntry& entry)
{
    // The document is read and parsed once; the tooltip is taken from the same
    // parse. A user file's stamp is taken before it is read, so a change made
    // while it is read still shows at the next refresh.
    std::unique_ptr<juce::XmlElement> root;
    ReferenceTooltip tooltip;
    if (entry.origin == OrvanePresets::user)
    {
        if (auto file = UserPresetStore::fileForKey (entry.key))
        {
            // These are the same values tooltipFor compares, so after a successful load the
            // refresh finds its cache valid and does not read the file a second time.
            tooltip.file = *file;
            tooltip.fileExists = file->existsAsFile();
            tooltip.modified = tooltip.fileExists ? file->getLastModificationTime() : juce::Time();
            tooltip.size = tooltip.fileExists ? file->getSize() : (juce::int64) 0;
            root = UserPresetStore::readPresetDocument (*file);
        }
    }
    else if (entry.origin == OrvanePresets::factory)
    {
        if (auto text = FactoryPresetRegistry::getXmlForKey (entry.key))
            root = OrvanePresets::parseUntrustedXml (*text);
    }

    // A key without a file, an unreadable document and a document the manager turns down all end
    // in the one failure report below.
    if (root != nullptr
        && processorRef.getPresetManager().loadPreset (*root, entry.origin, entry.key, {}) == PresetManager::loaded)
    {
        const auto& identity = processorRef.getPresetManager().activeIdentity();
        // The tooltip is kept just when the manager now names this very key. Otherwise the cache
        // is left alone and tooltipFor works out the text for whatever is active.
        if (identity.key == entry.key)
        {
            const auto description = descriptionOf (root.get());
            tooltip.valid = true;
            tooltip.origin = entry.origin;
            tooltip.key = identity.key;
            tooltip.text = entry.origin == OrvanePresets::user ? userTooltipText (description) : description;
            referenceTooltip = std::move (tooltip);
        }
        // Comes after the cache is filled, since it asks tooltipFor at once.
        refreshFromState();
        return;
    }

    reportLoadFailure();
}

void PresetStripComponent::reportLoadFailure()
{
    // An owner that sets this callback takes over the report, and no warning box opens.
    if (onPresetLoadFailed)
    {
        onPresetLoadFailed();
        return;
    }

    showWarningAlert (
        "Preset Load Failed",
        "The selected preset could not be loaded. It may have been moved, deleted, or is no longer valid.");
}

PresetStripComponent::PresetMenu PresetStripComponent::buildPresetMenu (const std::vector<PresetListEntry>& list)
{
    PresetMenu result;
    result.menu.setLookAndFeel (&getPresetPopupLookAndFeel());

    // Ids start at 1 because JUCE reports 0 when a menu is dismissed. Forty presets get 1 to 40
    // and "Save As..." gets 41; with an empty list it gets 1.
    int id = 1;
    juce::String lastCategory;
    bool userHeaderAdded = false;

    for (const auto& entry : list)
    {
        if (entry.origin == OrvanePresets::user)
        {
            // One header serves all user presets, whatever their categories. This counts on them
            // standing together after the factory ones, as both list builders place them.
            if (! userHeaderAdded)
            {
                result.menu.addSeparator();
                result.menu.addSectionHeader ("USER PRESETS");
                userHeaderAdded = true;
            }
        }
        else
        {
            // A header goes in where the category changes, so presets of one category have to be
            // neighbours or the header would appear again. Init stands alone at the top without
            // one.
            if (entry.key != "Init" && entry.category != lastCategory)
            {
                result.menu.addSeparator();
                result.menu.addSectionHeader (entry.category.toUpperCase());
            }
            lastCategory = entry.category;
        }

        result.menu.addItem (id, entry.displayName, true, false);
        // The entry is copied, so a built menu can answer clicks without the list it was made
        // from.
        result.entries[id] = entry;
        ++id;
    }

    result.menu.addSeparator();
    result.saveAsId = id;
    result.menu.addItem (id, "Save As...", true, false);
    return result;
}

void PresetStripComponent::handleMenuResult (juce::Component::SafePointer<PresetStripComponent> strip,
                                             const std::map<int, PresetListEntry>& entries, int saveAsId, int result)
{
    // Zero means the menu was closed without a choice; the pointer is null when the strip was
    // deleted while the menu was open.
    if (result == 0 || strip == nullptr)
        return;

    if (result == saveAsId)
    {
        // The menu's window still stands while its callback runs and goes right
        // after it; the box opens once it is gone, so that the menu never shows
        // beside the box.
        juce::MessageManager::callAsync (
            [strip]
            {
                // Checked again, because the strip can also go between the posting of this call
                // and its run.
                if (strip != nullptr)
                    strip->showSaveAsDialog();
            });
        return;
    }

    const auto found = entries.find (result);
    if (found != entries.end())
        strip->loadEntry (found->second);
}

void PresetStripComponent::showPresetMenu()
{
    // The framework's menu window copies the items it shows, so one built menu
    // serves every click until the list changes.
    auto list = orderedPresetList();
    // Comparing the pointers is enough, since orderedPresetList returns the same object until the
    // listing's version changes.
    if (menuCache == nullptr || menuCacheList != list)
    {
        menuCache = std::make_shared<PresetMenu> (buildPresetMenu (*list));
        menuCacheList = std::move (list);
    }

    // The callback holds its own share of the built menu. If the cache is replaced while the menu
    // is open, the chosen id is still looked up among the entries the user saw.
    menuCache->menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                                   [strip = SafePointer<PresetStripComponent> (this),
                                    built = std::shared_ptr<const PresetMenu> (menuCache)] (int result)
                                   { handleMenuResult (strip, built->entries, built->saveAsId, result); });
}

juce::String PresetStripComponent::initialSaveName()
{
    const auto& identity = processorRef.getPresetManager().activeIdentity();
    // Suggests the plain preset name, without the star the button may show.
    if (identity.origin == OrvanePresets::factory || identity.origin == OrvanePresets::user)
        return identity.displayName;
    return "My Preset";
}

void PresetStripComponent::showSaveAsDialog()
{
    auto content = std::make_unique<SaveAsDialogContent> (
        initialSaveName(),
        [strip = SafePointer<PresetStripComponent> (this)] (juce::String typedName)
        {
            // The name arrives whenever the user confirms it, and by then the strip may be gone.
            if (strip != nullptr)
                strip->saveUserPreset (typedName);
        });
    // Taken before ownership moves into the box, because the unique_ptr is empty after the launch.
    auto* dialog = content.get();

    // The box lives inside the editor's window, so that its rounded corners and
    // arrow show the editor behind them on any desktop, composited or not.
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Outside an editor the topmost component takes its place. For a strip with no parent that is
    // the strip itself, and the box then goes on the desktop.
    if (parent == nullptr)
        parent = getTopLevelComponent();
    // The target has to be in the space the box lives in: the parent's coordinates when there is
    // one, screen coordinates when the box is given no parent.
    const auto target = parent != this ? parent->getLocalArea (&nameButton, nameButton.getLocalBounds())
                                       : nameButton.getScreenBounds();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), target, parent != this ? parent : nullptr);
    box.setLookAndFeel (&getSaveAsDialogLookAndFeel());
    // Comes after the launch, as a JUCE component has to be showing before it can take the
    // keyboard focus.
    dialog->focusNameField();
}

void PresetStripComponent::saveUserPreset (const juce::String& typedName)
{
    // On failure the user gets the warning and the button keeps what it shows until the next tick.
    if (! processorRef.getPresetManager().saveAsUserPreset (typedName))
    {
        showWarningAlert ("Preset Save Failed",
                          "The preset could not be written. Check the preset folder permissions and available disk "
                          "space.");
        return;
    }

    // Shows the identity the save left behind at once, without waiting for a tick.
    refreshFromState();
}
