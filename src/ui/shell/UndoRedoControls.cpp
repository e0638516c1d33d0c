/*
 * Draws the undo and redo arrows and runs the matching preset manager action when one is pressed.
 * Mouse, keyboard and accessibility presses all end in the button's onClick, which the
 * UndoRedoControls constructor sets. tick() moves state the other way: it reads canUndo() and
 * canRedo(), sets the enablement, and that in turn decides the colour, the key handling and the
 * kind of accessibility handler.
 */
#include "ui/shell/UndoRedoControls.h"

#include "engine/PluginProcessor.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/PressableAccessibility.h"
#include "ui/shell/KeyboardFocusIndicator.h"

UndoRedoControls::ArrowButton::ArrowButton()
{
    setWantsKeyboardFocus (true);
    getProperties().set (KeyboardFocusIndicator::kDrawsOwnRingProperty, true);
}

void UndoRedoControls::ArrowButton::createGlyph (juce::Rectangle<float> bounds, bool redo, juce::Path& arc,
                                                 juce::Path& head)
{
    const auto cx = bounds.getX() + 0.5f * bounds.getWidth();
    const auto cy = bounds.getY() + 0.5f * bounds.getHeight();
    const auto r = 0.3f * juce::jmin (bounds.getWidth(), bounds.getHeight());

    // An arc open to the right, from just right of the bottom clockwise round to
    // just right of the top; the head sits on its start and points right.
    arc.clear();
    // Angles run clockwise from the top, in radians: the arc goes from -200 to 20 degrees, a sweep
    // of 220.
    arc.addCentredArc (cx, cy, r, r, 0.0f, -3.4906585f, 0.34906584f, true);

    // p1 is the arc's start, 160 degrees clockwise from the top, and p2 lies 16 degrees further
    // along the arc. Their difference therefore points out of the arc's start, nearly along its
    // tangent. The constants are the sines and negated cosines of those angles, so they must
    // change together with the arc's start.
    const juce::Point<float> p1 { cx + 0.34202015f * r, cy + 0.9396926f * r };
    const juce::Point<float> p2 { cx + 0.0697564f * r, cy + 0.9975641f * r };
    auto u = p1 - p2;
    const auto m = u.getDistanceFromOrigin();
    // With empty bounds r is 0 and both points coincide; dividing would then fill the path with
    // NaN coordinates.
    if (m > 0.0001f)
        u /= m;

    const auto length = 0.95f * r;
    const auto halfWidth = 0.78f * r;
    // p1 is the tip; the base lies behind it, and its two corners are set off along the
    // perpendicular of u. At 22 x 22, r is 6.6, so the head is about 6.3 long and 10.3 wide.
    const auto base = p1 - u * length;

    head.clear();
    head.startNewSubPath (p1);
    head.lineTo (base.x - u.y * halfWidth, base.y + u.x * halfWidth);
    head.lineTo (base.x + u.y * halfWidth, base.y - u.x * halfWidth);
    head.closeSubPath();

    if (redo)
    {
        // Maps x to 2 * cx - x and keeps y: with cx at 11, a point at 13 moves to 9.
        const juce::AffineTransform mirror (-1.0f, 0.0f, 2.0f * cx, 0.0f, 1.0f, 0.0f);
        arc.applyTransform (mirror);
        head.applyTransform (mirror);
    }
}

// The hover colour is read in paint(), so entering and leaving need no state, just a redraw.
void UndoRedoControls::ArrowButton::mouseEnter (const juce::MouseEvent&) { repaint(); }

void UndoRedoControls::ArrowButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void UndoRedoControls::ArrowButton::mouseDown (const juce::MouseEvent&)
{
    // The click also gives the button the keyboard focus; this keeps the ring hidden.
    focusRing.fromMouse = true;
}

void UndoRedoControls::ArrowButton::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off before the release cancels the click. Enablement is looked at here because
    // tick() may have changed it since the press.
    if (isEnabled() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

// The handler is chosen by enablement, so the old one must be dropped for
// createAccessibilityHandler() to run again. The redraw is left to tick().
void UndoRedoControls::ArrowButton::enablementChanged() { invalidateAccessibilityHandler(); }

void UndoRedoControls::ArrowButton::paint (juce::Graphics& g)
{
    juce::Colour colour;
    if (! isEnabled())
        colour = OrvanePalette::textMuted.withAlpha ((juce::uint8) 0x73);
    else if (isMouseOver (false))
        colour = OrvanePalette::textPrimary;
    else
        colour = OrvanePalette::textMuted;

    juce::Path arc, head;
    createGlyph (getLocalBounds().toFloat(), isRedo, arc, head);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.fillPath (head);

    focusRing.paint (g, *this);
}

bool UndoRedoControls::ArrowButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components, so a disabled arrow does not
    // swallow Space or Return.
    if (! isEnabled())
        return false;

    const auto code = key.getKeyCode();
    if (code != juce::KeyPress::spaceKey && code != juce::KeyPress::returnKey)
        return false;

    if (onClick)
        onClick();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> UndoRedoControls::ArrowButton::createAccessibilityHandler()
{
    // A disabled button still reports itself as a button, but this plain handler carries no press
    // action.
    if (! isEnabled())
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button);

    // The weak pointer turns the action into a no-op once the button is gone, and enablement is
    // checked at the moment of the press.
    return std::make_unique<KavrinGUI::PressableAccessibility> (*this,
                                                                [safeThis = SafePointer<ArrowButton> (this)]
                                                                {
                                                                    if (safeThis != nullptr && safeThis->isEnabled()
                                                                        && safeThis->onClick)
                                                                        safeThis->onClick();
                                                                });
}

//==============================================================================
UndoRedoControls::UndoRedoControls (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    undoButton.setTooltip ("Undo the last plugin edit.");
    undoButton.setTitle ("Undo");
    undoButton.setDescription ("Undo the last plugin edit.");
    // Undo and redo are whole-state changes: the preset manager holds the state lock.
    undoButton.onClick = [this] { processorRef.getPresetManager().undo(); };

    redoButton.isRedo = true;
    redoButton.setTooltip ("Redo the last undone plugin edit.");
    redoButton.setTitle ("Redo");
    redoButton.setDescription ("Redo the last undone plugin edit.");
    redoButton.onClick = [this] { processorRef.getPresetManager().redo(); };

    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
}

UndoRedoControls::~UndoRedoControls() = default;

void UndoRedoControls::resized()
{
    // Undo gets its width first, then the gap, then redo. At 48 wide, redo sits at 26 with its
    // full 22; at 30 wide it keeps 4.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto undoWidth = juce::jmin (w, 22);
    const auto gap = juce::jmin (w - undoWidth, 4);
    undoButton.setBounds (0, 0, undoWidth, h);
    redoButton.setBounds (undoWidth + gap, 0, juce::jmin (w - undoWidth - gap, 22), h);
}

void UndoRedoControls::tick()
{
    // A button is drawn again only when what it shows changed: its state or its ring.
    const auto refresh = [] (ArrowButton& button, bool enabled)
    {
        // Must be read before setEnabled(), which would hide the change.
        const bool enablementChanged = button.isEnabled() != enabled;
        button.setEnabled (enabled);
        // The ring's update stands first so that short-circuiting cannot skip it on a tick where
        // the enablement changed too.
        if (button.focusRing.update (button) || enablementChanged)
            button.repaint();
    };
    refresh (undoButton, processorRef.getPresetManager().canUndo());
    refresh (redoButton, processorRef.getPresetManager().canRedo());
}
