/*
 * Shows which of two comparison slots is active and passes on requests to change it. A release, a
 * key or an accessibility press ends in onSelect, which asks the preset manager to switch; nothing
 * on display changes at that point. tick() later reads the active slot back from the manager and
 * updates the letters, the description and the focus ring. The manager thus stays the one owner of
 * the state, and a control that gets no ticks keeps showing the old slot.
 */
#include "ui/shell/ABCompareControls.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/PressableAccessibility.h"
#include "ui/shell/KeyboardFocusIndicator.h"

ABCompareControls::ABSlotControl::ABSlotControl()
{
    // keyPressed() hears Space and Return while the control has the keyboard focus.
    setWantsKeyboardFocus (true);
    getProperties().set (KeyboardFocusIndicator::kDrawsOwnRingProperty, true);
}

juce::String ABCompareControls::ABSlotControl::descriptionFor (bool slotAActive)
{
    return slotAActive ? "A/B compare. Slot A is active. Press to switch to slot B."
                       : "A/B compare. Slot B is active. Press to switch to slot A.";
}

void ABCompareControls::ABSlotControl::mouseEnter (const juce::MouseEvent& e)
{
    // Kept for getTooltip(). The repaint is for the inactive letter, which is brighter while the
    // pointer is over the control.
    pointerPosition = e.position;
    repaint();
}

// No repaint here: the drawing depends on whether the pointer is over the control, not on where it
// is.
void ABCompareControls::ABSlotControl::mouseMove (const juce::MouseEvent& e) { pointerPosition = e.position; }

void ABCompareControls::ABSlotControl::mouseExit (const juce::MouseEvent&)
{
    // A position from an earlier visit must not decide a later tooltip.
    pointerPosition.reset();
    repaint();
}

void ABCompareControls::ABSlotControl::mouseDown (const juce::MouseEvent& e)
{
    pointerPosition = e.position;
    // Marks the press for the focus ring, whose state tick() brings up to date.
    focusRing.fromMouse = true;
}

void ABCompareControls::ABSlotControl::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the control before letting go cancels the request. At a width of 30, x = 14.9
    // asks for A (true) and x = 15 asks for B (false).
    if (getLocalBounds().contains (e.getPosition()) && onSelect)
        onSelect (e.position.x < 0.5f * (float) getWidth());
}

void ABCompareControls::ABSlotControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setFont (KavrinTypography::Fonts::get().medium (9.0f).withExtraKerningFactor (0.1f));

    const auto inactive = isMouseOver (false) ? OrvanePalette::textMuted.brighter (0.25f)
                                              : OrvanePalette::textMuted.withAlpha ((juce::uint8) 0xa6);
    // B's rectangle begins where A's ends, which is also where the divider is drawn.
    const auto leftWidth = juce::jmin (w, 0.5f * w);

    g.setColour (showsSlotA ? OrvanePalette::textPrimary : inactive);
    g.drawText ("A", juce::Rectangle<float> (0.0f, 0.0f, leftWidth, h), juce::Justification::centred, true);
    g.setColour (showsSlotA ? inactive : OrvanePalette::textPrimary);
    g.drawText ("B", juce::Rectangle<float> (leftWidth, 0.0f, w - leftWidth, h), juce::Justification::centred, true);

    g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (0.5f * w, 4.0f, 0.5f * w, h - 4.0f, 1.0f);

    // Drawn last so that the ring lies over the letters and the divider.
    focusRing.paint (g, *this);
}

bool ABCompareControls::ABSlotControl::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Other keys are left unconsumed, so they can travel on to the parent components.
    if (code != juce::KeyPress::spaceKey && code != juce::KeyPress::returnKey)
        return false;

    // Asks for the opposite of the slot on display, which is the state as of the latest tick.
    if (onSelect)
        onSelect (! showsSlotA);
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ABCompareControls::ABSlotControl::createAccessibilityHandler()
{
    // The callback holds a SafePointer, so a press that arrives after the control has been
    // destroyed does nothing.
    return std::make_unique<KavrinGUI::PressableAccessibility> (*this,
                                                                [safeThis = SafePointer<ABSlotControl> (this)]
                                                                {
                                                                    if (safeThis != nullptr && safeThis->onSelect)
                                                                        safeThis->onSelect (! safeThis->showsSlotA);
                                                                });
}

juce::String ABCompareControls::ABSlotControl::getTooltip()
{
    // Without an event of its own (a tooltip asked for before any pointer event),
    // the desktop pointer decides.
    const auto position = pointerPosition ? *pointerPosition : getMouseXYRelative().toFloat();
    return juce::roundToInt (position.x) < getWidth() / 2 ? tooltipA : tooltipB;
}

//==============================================================================
ABCompareControls::ABCompareControls (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    slotControl.setTitle ("A/B compare");
    // Matches the initial describedSlotA, which is true. If slot B is active at this point, the
    // first tick() finds the mismatch and corrects the text.
    slotControl.setDescription (ABSlotControl::descriptionFor (true));
    slotControl.showsSlotA = processorRef.getPresetManager().isSlotAActive();
    // The processor's one slot switch; a request for the active slot does nothing.
    slotControl.onSelect = [this] (bool selectA) { processorRef.getPresetManager().switchToSlot (selectA); };
    addAndMakeVisible (slotControl);
}

ABCompareControls::~ABCompareControls() = default;

// At most 30 pixels wide, so 15 for each letter; extra width stays empty on the right.
void ABCompareControls::resized() { slotControl.setBounds (0, 0, juce::jmin (getWidth(), 30), getHeight()); }

void ABCompareControls::tick()
{
    const auto a = processorRef.getPresetManager().isSlotAActive();
    // Compared before the assignment below, which would hide the change.
    const auto slotChanged = slotControl.showsSlotA != a;
    slotControl.showsSlotA = a;

    // Updated on every tick, ahead of the branches, so that a slot change cannot make the ring
    // miss its turn.
    const auto ringChanged = slotControl.focusRing.update (slotControl);

    // The described slot is tracked apart from the shown one because they can differ at the start:
    // built with B active, showsSlotA is already false and slotChanged stays false, yet the
    // description still names A.
    if (a != slotControl.describedSlotA)
    {
        slotControl.describedSlotA = a;
        slotControl.setDescription (ABSlotControl::descriptionFor (a));
        slotControl.repaint();
    }
    else if (slotChanged || ringChanged)
    {
        slotControl.repaint();
    }
}
