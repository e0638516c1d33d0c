#include "support/EditorTestSupport.h"
#include "ui/stages/StageInspectorTestSupport.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"

using namespace EditorTest;

// The focus ring in a real window, driven through the window's peer as the system
// drives it: clicks give focus without a ring, Tab moves it and shows the ring
// round the control that has the keys.
namespace
{
struct EditorKeyboardFocus : ProcessorFixture
{
    std::unique_ptr<TheOrvaneAudioProcessorEditor> editor;
    juce::int64 time = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        if (! prepareDisplayAsAHostWould())
            GTEST_SKIP() << "no display";
        editor.reset (dynamic_cast<TheOrvaneAudioProcessorEditor*> (processor->createEditor()));
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpMessages (50);
    }

    void TearDown() override
    {
        editor.reset();
        ProcessorFixture::TearDown();
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    void mouse (juce::Point<int> p, int buttons)
    {
        time += 2000; // never a double click
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(),
                                 juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, time);
    }

    void click (juce::Component& c)
    {
        const auto centre = editor->getLocalPoint (&c, c.getLocalBounds().getCentre());
        mouse (centre, juce::ModifierKeys::leftButtonModifier);
        mouse (centre, 0);
        pumpMessages (30);
    }

    void key (const juce::KeyPress& k)
    {
        peer().handleKeyPress (k);
        pumpMessages (30);
    }

    // The strongest difference of one colour channel between two pictures along the
    // left edge of an area, where a ring's side lies.
    static int strongestChangeAlongLeftEdge (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int strongest = 0;
        for (int x = area.getX(); x < area.getX() + 3; ++x)
            for (int y = area.getY() + 4; y < area.getBottom() - 4; ++y)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                strongest = juce::jmax (strongest, std::abs ((int) p.getRed() - (int) q.getRed()),
                                        std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                        std::abs ((int) p.getBlue() - (int) q.getBlue()));
            }
        return strongest;
    }
};
} // namespace

TEST_F (EditorKeyboardFocus, TabShowsTheRingAndAClickShowsNoneNeedsDisplay)
{
    const auto unfocused = snapshot (*editor);
    auto& output = StageInspectorProbe (editor->stageInspector).output().knob;

    // A click gives the knob the keys but draws no ring.
    click (output);
    if (! output.hasKeyboardFocus (false) && ! editor->getPeer()->isFocused())
        GTEST_SKIP() << "another test's window holds the keyboard focus";
    ASSERT_TRUE (output.hasKeyboardFocus (false));
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), nullptr);
    const auto area =
        editor->getLocalArea (&output, output.getLocalBounds()).expanded (KeyboardFocusIndicator::kOutset);
    EXPECT_LE (strongestChangeAlongLeftEdge (unfocused, snapshot (*editor), area), 2);

    // Tab moves the keys on and the ring goes round the control that has them;
    // Shift+Tab brings them back to the knob, ring and all.
    key (juce::KeyPress (juce::KeyPress::tabKey));
    auto* next = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (next, &output);
    ASSERT_TRUE (editor->isParentOf (next));
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), next);
    key (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    ASSERT_TRUE (output.hasKeyboardFocus (false));
    ASSERT_EQ (editor->focusIndicator.getRingTarget(), &output);
    EXPECT_EQ (editor->focusIndicator.getRingArea(), area);

    // The ring is plain to see: its side differs from the unfocused picture by far
    // more than a level, and the arrow keys leave it where it is.
    juce::Image focused;
    writeScreenshot (*editor, "editor-keyboard-focus-ring", &focused);
    EXPECT_GE (strongestChangeAlongLeftEdge (unfocused, focused, area), 40);
    const auto before = output.getValue();
    key (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_NE (output.getValue(), before);
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), &output);

    // A click on the focused knob hides the ring while the knob keeps the keys.
    click (output);
    EXPECT_TRUE (output.hasKeyboardFocus (false));
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), nullptr);
    EXPECT_LE (strongestChangeAlongLeftEdge (unfocused, snapshot (*editor), area), 2);
}

// A window that gains the keys as it opens (a host focusing its plug-in's window) hands
// them to the first control that takes them: no ring until a key asks for one.
TEST_F (EditorKeyboardFocus, FocusGivenAsTheWindowOpensShowsNoRingUntilAKeyNeedsDisplay)
{
    editor->grabKeyboardFocus();
    pumpMessages (30);
    auto* first = juce::Component::getCurrentlyFocusedComponent();
    if (first == nullptr && ! editor->getPeer()->isFocused())
        GTEST_SKIP() << "another test's window holds the keyboard focus";
    ASSERT_TRUE (editor->isParentOf (first));
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), nullptr);

    // An arrow key shows the ring round the control that has the keys.
    key (juce::KeyPress (juce::KeyPress::rightKey));
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr);
    EXPECT_EQ (editor->focusIndicator.getRingTarget(), focused);
}
