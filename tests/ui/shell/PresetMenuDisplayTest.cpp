#include "presets/PresetTestSupport.h"
#include "support/EditorTestSupport.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PresetStripComponent.h"
#include "ui/shell/SaveAsDialogContent.h"

using namespace EditorTest;

// The preset menu, the save-as call-out box and the alerts in real windows, as a
// person meets them: on a display, with the X error handler a host installs.
namespace
{
struct PresetWindowsTest : ProcessorFixture
{
    PresetTestSupport::ScopedUserFolder folder;
    std::unique_ptr<PresetStripComponent> strip;
    PanelHost panelHost;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        if (! prepareDisplayAsAHostWould())
            GTEST_SKIP() << "no display";

        strip = std::make_unique<PresetStripComponent> (*processor);
        panelHost.host (*strip, { 200, 10, 224, 22 });
        // Room below the strip for the save-as box, which opens inside the window.
        panelHost.setSize (640, 260);
        panelHost.setTopLeftPosition (100, 100);
        panelHost.addToDesktop (0);
        panelHost.setVisible (true);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (auto* alert : onDesktop<juce::AlertWindow>())
            alert->exitModalState (0);
        for (auto* box : callOutBoxes())
            box->dismiss();
        pumpMessages (30);
        strip.reset();
        panelHost.removeFromDesktop();
        ProcessorFixture::TearDown();
    }

    template <typename Type>
    static std::vector<Type*> onDesktop()
    {
        std::vector<Type*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<Type*> (desktop.getComponent (i)))
                found.push_back (c);
        return found;
    }

    // The call-out boxes open now: inside the window, or (wrongly) on the desktop.
    std::vector<juce::CallOutBox*> callOutBoxes()
    {
        auto found = onDesktop<juce::CallOutBox>();
        for (auto* child : panelHost.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                found.push_back (box);
        return found;
    }

    // Opens the menu from the name button and returns its window.
    juce::Component* openMenu()
    {
        std::set<juce::Component*> before;
        for (auto* c : onDesktop<juce::Component>())
            before.insert (c);
        strip->getNameButton().onClick();
        for (auto* c : onDesktop<juce::Component>())
            if (before.count (c) == 0)
                return c;
        return nullptr;
    }

    // Moves the highlight with the arrow keys as a person would, then Return.
    static void choose (juce::Component& menu, int downPresses, int upPresses = 0)
    {
        for (int i = 0; i < downPresses; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        for (int i = 0; i < upPresses; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages (40);
    }

    SaveAsDialogContent* openDialog()
    {
        auto boxes = callOutBoxes();
        if (boxes.size() != 1)
            return nullptr;
        for (auto* child : boxes.front()->getChildren())
            if (auto* content = dynamic_cast<SaveAsDialogContent*> (child))
                return content;
        return nullptr;
    }

    juce::AlertWindow* alertTitled (const juce::String& title)
    {
        for (auto* alert : onDesktop<juce::AlertWindow>())
            if (alert->getName() == title)
                return alert;
        return nullptr;
    }

    // An alert describes itself as its title, a full stop and its message.
    static bool showsMessage (juce::Component& alert, const juce::String& message)
    {
        return alert.getDescription() == alert.getName() + ". " + message;
    }
};
} // namespace

TEST_F (PresetWindowsTest, MenuChoosesAPresetNeedsDisplay)
{
    folder.write ("alpha.tovpreset", PresetTestSupport::makeDocument ({ { "spread", "3" } }, "schemaVersion=\"1\"",
                                                                      "<Metadata name=\"Alpha\" category=\"X\"/>"));
    const auto built = PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList());
    const auto alphaId = built.saveAsId - 1;

    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    writeScreenshot (*menu, "preset-menu");
    choose (*menu, alphaId);

    EXPECT_EQ (strip->getNameButton().getButtonText(), "Alpha");
    EXPECT_FLOAT_EQ (value ("spread"), 3.0f);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus() == false) << "the menu closed";

    // A preset saved since the last click is in the next menu, not the menu built before.
    folder.write ("beta.tovpreset", PresetTestSupport::makeDocument ({ { "spread", "4" } }, "schemaVersion=\"1\"",
                                                                     "<Metadata name=\"Beta\" category=\"X\"/>"));
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    choose (*menu, alphaId + 1);
    EXPECT_EQ (strip->getNameButton().getButtonText(), "Beta");
    EXPECT_FLOAT_EQ (value ("spread"), 4.0f);
    EXPECT_TRUE (callOutBoxes().empty()) << "not Save As...";
}

TEST_F (PresetWindowsTest, DismissedMenuOrGoneStripChangesNothingNeedsDisplay)
{
    const auto before = PresetTestSupport::fingerprint (*processor);
    ASSERT_NE (openMenu(), nullptr);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages (40);
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);

    // The editor closes while the menu is open; choosing "Save As..." later does nothing.
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    strip.reset();
    choose (*menu, 0, 1);
    EXPECT_TRUE (callOutBoxes().empty());
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);
}

// "Save As..." opens the call-out box pre-filled with the preset's name; "Save"
// writes the file, which the next menu lists; an empty name and "Cancel" close
// the box without saving.
TEST_F (PresetWindowsTest, SaveAsThroughTheMenuNeedsDisplay)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    choose (*menu, 0, 1);

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getNameField().getText(), "Init");
    EXPECT_EQ (dialog->getNameField().getHighlightedText(), "Init") << "focused with everything selected";
    writeScreenshot (*callOutBoxes().front(), "save-as-call-out");

    dialog->getNameField().setText ("From The Menu");
    dialog->getSaveButton().onClick();
    EXPECT_TRUE (folder.folder().getChildFile ("From The Menu.tovpreset").existsAsFile());
    EXPECT_EQ (strip->getNameButton().getButtonText(), "From The Menu");
    pumpMessages (40);
    EXPECT_TRUE (callOutBoxes().empty()) << "the box closed";

    const auto built = PresetStripComponent::buildPresetMenu (strip->buildOrderedPresetList());
    EXPECT_EQ (built.entries.at (built.saveAsId - 1).displayName, "From The Menu");

    for (const bool cancel : { false, true })
    {
        strip->showSaveAsDialog();
        dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getNameField().getText(), "From The Menu");
        if (cancel)
        {
            dialog->getCancelButton().onClick();
        }
        else
        {
            dialog->getNameField().setText ("");
            dialog->getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        pumpMessages (40);
        EXPECT_TRUE (callOutBoxes().empty());
    }
    EXPECT_EQ (UserPresetStore::listUserPresets().size(), 1);
}

TEST_F (PresetWindowsTest, FailedSaveAndLoadShowAlertsAndChangeNothingNeedsDisplay)
{
    // A file stands where the user folder should be.
    folder.folder().getParentDirectory().createDirectory();
    folder.folder().replaceWithText ("in the way");
    PresetTestSupport::edit (*processor, "spread", 2.0f);
    const auto before = PresetTestSupport::fingerprint (*processor);

    tick (*strip);
    strip->saveUserPreset ("Nowhere");
    auto* saveAlert = alertTitled ("Preset Save Failed");
    ASSERT_NE (saveAlert, nullptr);
    EXPECT_TRUE (showsMessage (*saveAlert, "The preset could not be written. Check the preset folder permissions and "
                                           "available disk space."));
    EXPECT_EQ (saveAlert->getNumButtons(), 1);
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);
    tick (*strip);
    EXPECT_EQ (strip->getNameButton().getButtonText(), "Init *");
    saveAlert->exitModalState (0);
    pumpMessages (30);
    EXPECT_EQ (alertTitled ("Preset Save Failed"), nullptr) << "the alert deletes itself";

    strip->loadEntry ({ OrvanePresets::user, "Gone.tovpreset", "Gone", "" });
    auto* loadAlert = alertTitled ("Preset Load Failed");
    ASSERT_NE (loadAlert, nullptr);
    EXPECT_TRUE (showsMessage (*loadAlert, "The selected preset could not be loaded. It may have been moved, deleted, "
                                           "or is no longer valid."));
    EXPECT_EQ (PresetTestSupport::fingerprint (*processor), before);
}

// The box is a child of the window it was opened from, pointing at the name and
// drawn over the window's own picture; the menu's window is gone from the desktop
// before the box appears.
TEST_F (PresetWindowsTest, SaveAsBoxOpensInsideTheWindowOnceTheMenuIsGoneNeedsDisplay)
{
    struct BoxArrival : juce::ComponentListener
    {
        std::function<void()> check;
        void componentChildrenChanged (juce::Component&) override { check(); }
    } arrival;
    int menusShownWithTheBox = -1;
    arrival.check = [&]
    {
        if (menusShownWithTheBox < 0 && ! callOutBoxes().empty())
        {
            menusShownWithTheBox = 0;
            for (auto* c : onDesktop<juce::Component>())
                if (c != &panelHost && c->isVisible() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                    ++menusShownWithTheBox;
        }
    };
    panelHost.addComponentListener (&arrival);

    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    choose (*menu, 0, 1);
    panelHost.removeComponentListener (&arrival);

    const auto boxes = callOutBoxes();
    ASSERT_EQ (boxes.size(), 1u);
    auto& box = *boxes.front();
    EXPECT_EQ (box.getParentComponent(), &panelHost);
    EXPECT_FALSE (box.isOnDesktop());
    EXPECT_EQ (menusShownWithTheBox, 0) << "the menu's window still stood when the box opened";
    EXPECT_TRUE (panelHost.getLocalBounds().contains (box.getBounds()));

    // Its arrow points at the name: the box lies just below the name button.
    const auto name = panelHost.getLocalArea (&strip->getNameButton(), strip->getNameButton().getLocalBounds());
    EXPECT_GT (box.getBounds().getCentreY(), name.getBottom());
    EXPECT_LE (box.getY(), name.getBottom() + 30);
    EXPECT_TRUE (box.getBounds().getHorizontalRange().intersects (name.getHorizontalRange()));

    // The box's rounded corner shows the window's background, not black.
    const auto picture = panelHost.createComponentSnapshot (panelHost.getLocalBounds());
    writeScreenshot (panelHost, "save-as-call-out-in-window");
    const auto corner = picture.getPixelAt (box.getX() + 1, box.getBottom() - 2);
    EXPECT_TRUE (coloursNear (corner, OrvanePalette::background, 8)) << corner.toDisplayString (true);

    // A press on the box's caption leaves the keys with the name field, as it did
    // while the box was a window of its own.
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getNameField().grabKeyboardFocus();
    if (! dialog->getNameField().hasKeyboardFocus (false))
        GTEST_SKIP() << "another test's window holds the keyboard focus";
    const auto caption = panelHost.getLocalPoint (&dialog->getLabel(), dialog->getLabel().getLocalBounds().getCentre());
    for (const int buttons : { (int) juce::ModifierKeys::leftButtonModifier, 0 })
        panelHost.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, caption.toFloat(),
                                               juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation,
                                               juce::Time::currentTimeMillis());
    EXPECT_TRUE (dialog->getNameField().hasKeyboardFocus (false));
}

// Typing right after "Save As..." replaces the name, without a click into the field,
// also when the window manager activates the window again after the menu (the window
// then hands the keys back to the control it last focused, the name button); Return
// saves and Escape cancels.
TEST_F (PresetWindowsTest, SaveAsBoxTakesTheKeysRightAwayNeedsDisplay)
{
    auto& peer = *panelHost.getPeer();
    strip->getNameButton().grabKeyboardFocus();
    if (! strip->getNameButton().hasKeyboardFocus (false))
        GTEST_SKIP() << "another test's window holds the keyboard focus";
    const auto type = [&peer] (const juce::String& keys)
    {
        for (const auto c : keys)
            peer.handleKeyPress (juce::KeyPress ((int) c, {}, c));
        pumpMessages (20);
    };

    // The window loses the focus while the menu is open and gets it back after the pick.
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    peer.handleFocusLoss();
    choose (*menu, 0, 1);
    peer.handleFocusGain();
    pumpMessages (40);

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->getNameField().hasKeyboardFocus (false));
    type ("Typed");
    EXPECT_EQ (dialog->getNameField().getText(), "Typed");
    if (! dialog->getNameField().hasKeyboardFocus (false))
        GTEST_SKIP() << "another test's window took the keyboard focus";
    peer.handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (40);
    EXPECT_TRUE (callOutBoxes().empty());
    EXPECT_TRUE (folder.folder().getChildFile ("Typed.tovpreset").existsAsFile());

    strip->showSaveAsDialog();
    pumpMessages (20);
    ASSERT_NE (openDialog(), nullptr);
    type ("Other");
    if (! openDialog()->getNameField().hasKeyboardFocus (false))
        GTEST_SKIP() << "another test's window took the keyboard focus";
    peer.handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (40);
    EXPECT_TRUE (callOutBoxes().empty());
    EXPECT_EQ (UserPresetStore::listUserPresets().size(), 1);
}
