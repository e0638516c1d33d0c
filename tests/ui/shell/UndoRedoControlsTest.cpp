#include "presets/FactoryPresetRegistry.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/UndoRedoControls.h"

using namespace EditorTest;

namespace
{
struct UndoRedoTest : HostedPanelFixture<UndoRedoControls>
{
    // The names these tests give the panel and its host.
    std::unique_ptr<UndoRedoControls>& controls = panel;
    PanelHost& panelHost = host;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        hostPanel ({ 4, 4, 48, 22 }, *processor);
    }

    UndoRedoControls::ArrowButton& undo() { return controls->getUndoButton(); }
    UndoRedoControls::ArrowButton& redo() { return controls->getRedoButton(); }

    // One edit as a control makes it: a gesture around a value change.
    void gestureEdit (const juce::String& id, float plainValue)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    }

    void clickCentre (juce::Component& button) { Mouse (button).click ({ 11.0f, 11.0f }); }
};
} // namespace

TEST_F (UndoRedoTest, ArrowsFollowTheHistory)
{
    EXPECT_EQ (undo().getBounds(), juce::Rectangle<int> (0, 0, 22, 22));
    EXPECT_EQ (redo().getBounds(), juce::Rectangle<int> (26, 0, 22, 22));

    // Enabled as built; the first tick shows the empty history of a fresh instance.
    EXPECT_TRUE (undo().isEnabled());
    tick (*controls);
    EXPECT_FALSE (undo().isEnabled());
    EXPECT_FALSE (redo().isEnabled());

    gestureEdit ("spread", 2.0f);
    tick (*controls);
    EXPECT_TRUE (undo().isEnabled());
    EXPECT_FALSE (redo().isEnabled());

    // A press that leaves the arrow before its release does nothing.
    Mouse mouse (undo());
    mouse.press ({ 11.0f, 11.0f });
    mouse.release ({ 30.0f, 11.0f });
    EXPECT_FLOAT_EQ (value ("spread"), 2.0f);

    clickCentre (undo());
    EXPECT_FLOAT_EQ (value ("spread"), 1.0f);
    tick (*controls);
    EXPECT_FALSE (undo().isEnabled());
    EXPECT_TRUE (redo().isEnabled());

    clickCentre (redo());
    EXPECT_FLOAT_EQ (value ("spread"), 2.0f);
    tick (*controls);
    EXPECT_TRUE (undo().isEnabled());

    // Whole-state replacements clear the history: a preset load and an A/B switch.
    processor->getPresetManager().loadPreset (*FactoryPresetRegistry::getXmlForKey ("Init"), OrvanePresets::factory,
                                              "Init", {});
    tick (*controls);
    EXPECT_FALSE (undo().isEnabled());
    EXPECT_FALSE (redo().isEnabled());

    gestureEdit ("spread", 3.0f);
    tick (*controls);
    clickCentre (undo());
    tick (*controls);
    ASSERT_TRUE (redo().isEnabled());
    processor->getPresetManager().switchToSlot (false);
    tick (*controls);
    EXPECT_FALSE (undo().isEnabled());
    EXPECT_FALSE (redo().isEnabled());

    // A disabled arrow ignores clicks, keys and the accessibility press.
    clickCentre (undo());
    EXPECT_FALSE (pressKey (undo(), juce::KeyPress (juce::KeyPress::spaceKey)));
    auto handler = undo().createAccessibilityHandler();
    EXPECT_EQ (handler->getActions().invoke (juce::AccessibilityActionType::press), false);
    EXPECT_FALSE (ProcessorProbe (*processor).undoManager.canRedo());
}

TEST_F (UndoRedoTest, SpaceReturnAndAccessibilityPressAct)
{
    gestureEdit ("spread", 2.0f);
    gestureEdit ("spread", 3.0f);
    tick (*controls);

    EXPECT_TRUE (undo().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FLOAT_EQ (value ("spread"), 2.0f);
    EXPECT_TRUE (undo().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FLOAT_EQ (value ("spread"), 1.0f);
    EXPECT_FALSE (undo().keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));

    tick (*controls);
    auto handler = redo().createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler->getTitle(), "Redo");
    EXPECT_EQ (handler->getDescription(), "Redo the last undone plugin edit.");
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_FLOAT_EQ (value ("spread"), 2.0f);
    EXPECT_EQ (undo().getTooltip(), "Undo the last plugin edit.");
}

// The ring shows from the tick after a keyboard focus, never for focus a click gave.
TEST_F (UndoRedoTest, FocusRingOnlyForKeyboardFocusNeedsDisplay)
{
    if (! prepareDisplayAsAHostWould())
        GTEST_SKIP() << "no display";

    panelHost.addToDesktop (0);
    panelHost.setVisible (true);
    // Both arrows enabled: only an enabled arrow takes the focus.
    gestureEdit ("spread", 2.0f);
    gestureEdit ("spread", 3.0f);
    ProcessorProbe (*processor).undoManager.undo();
    tick (*controls);

    undo().grabKeyboardFocus();
    ASSERT_TRUE (undo().hasKeyboardFocus (false));
    EXPECT_FALSE (undo().focusRing.visible);
    tick (*controls);
    EXPECT_TRUE (undo().focusRing.visible);
    // The ring's left edge covers the first column.
    const auto ringColour = OrvanePalette::textMuted.withAlpha ((juce::uint8) 0x8c);
    writeScreenshot (*controls, "undo-redo-keyboard-focus");
    EXPECT_TRUE (coloursNear (snapshot (undo()).getPixelAt (0, 11), ringColour, 3));

    Mouse (redo()).press ({ 11.0f, 11.0f });
    redo().grabKeyboardFocus();
    tick (*controls);
    EXPECT_FALSE (undo().focusRing.visible);
    EXPECT_FALSE (redo().focusRing.visible) << "focus from a click";
    EXPECT_EQ (snapshot (redo()).getPixelAt (0, 11).getAlpha(), 0);

    // Once the focus left, a keyboard focus shows the ring again.
    undo().grabKeyboardFocus();
    tick (*controls);
    redo().grabKeyboardFocus();
    tick (*controls);
    EXPECT_TRUE (redo().focusRing.visible);

    panelHost.removeFromDesktop();
}

TEST_F (UndoRedoTest, GlyphColoursAndMirrorImage)
{
    // Column 4 at the middle row lies fully inside the arc's left stroke.
    const auto strokePixel = [] (UndoRedoControls::ArrowButton& button)
    { return snapshot (button).getPixelAt (4, 11); };

    tick (*controls);
    EXPECT_TRUE (coloursNear (strokePixel (undo()), OrvanePalette::textMuted.withAlpha ((juce::uint8) 0x73)));

    gestureEdit ("spread", 2.0f);
    tick (*controls);
    EXPECT_TRUE (coloursNear (strokePixel (undo()), OrvanePalette::textMuted));

    writeScreenshot (panelHost, "undo-redo-arrows");

    juce::Path undoArc, undoHead, redoArc, redoHead;
    const juce::Rectangle<float> box { 0.0f, 0.0f, 22.0f, 22.0f };
    UndoRedoControls::ArrowButton::createGlyph (box, false, undoArc, undoHead);
    UndoRedoControls::ArrowButton::createGlyph (box, true, redoArc, redoHead);
    const auto mirrored = [] (juce::Rectangle<float> r) { return r.withX (22.0f - r.getRight()); };
    EXPECT_TRUE (mirrored (undoArc.getBounds()).expanded (1.0e-4f).contains (redoArc.getBounds()));
    EXPECT_TRUE (mirrored (undoHead.getBounds()).expanded (1.0e-4f).contains (redoHead.getBounds()));
    // The head's tip is the arc's start, right of the bottom for undo, left for redo.
    const auto tipOffset = 0.34202015f * 6.6f;
    EXPECT_NEAR (undoHead.getBounds().getRight(), 11.0f + tipOffset, 1.0e-3f);
    EXPECT_NEAR (redoHead.getBounds().getX(), 11.0f - tipOffset, 1.0e-3f);
}
