/*
 * Decides which control in a window carries the focus ring and repaints the window where the ring
 * was and will be. Key presses and mouse presses set or clear the navigating flag, and the
 * desktop's focus changes consult it, so a Tab press is remembered until the focus has moved. Each
 * of these paths ends in setTarget, which also follows the chosen control's moves and visibility.
 */
#include "ui/shell/KeyboardFocusIndicator.h"

#include "ui/shell/KeyboardFocusRing.h"

KeyboardFocusIndicator::KeyboardFocusIndicator (juce::Component& windowToDrawIn)
    : window (windowToDrawIn)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // True includes nested children, so a press on a control inside the window is heard too.
    window.addMouseListener (this, true);
}

KeyboardFocusIndicator::~KeyboardFocusIndicator()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeMouseListener (this);
    if (auto* previous = target.getComponent())
        previous->removeComponentListener (this);
    // Passing null only detaches the key listener from the last focused control.
    listenToKeysOf (nullptr);
}

bool KeyboardFocusIndicator::wantsRing (juce::Component& focused) const
{
    // The window itself is not its own parent, so it gets no ring; an unset property reads as
    // false.
    return window.isParentOf (&focused) && ! (bool) focused.getProperties()[kDrawsOwnRingProperty]
           && dynamic_cast<juce::TextEditor*> (&focused) == nullptr;
}

void KeyboardFocusIndicator::globalFocusChanged (juce::Component* focused)
{
    // Listeners hear of a focus change after the key or press that caused it was handled.
    const auto inWindow = focused != nullptr && window.isParentOf (focused);
    // Keys are heard even from controls that want no ring, so Tab pressed in a text field still
    // starts navigation.
    listenToKeysOf (inWindow ? focused : nullptr);
    setTarget (inWindow && navigating && wantsRing (*focused) ? focused : nullptr);
}

bool KeyboardFocusIndicator::keyPressed (const juce::KeyPress& key, juce::Component* focused)
{
    using K = juce::KeyPress;
    for (const auto code : { K::tabKey, K::leftKey, K::rightKey, K::upKey, K::downKey })
        if (key.isKeyCode (code))
        {
            navigating = true;
            // Tab moves the focus (and the ring with it) once this returns; an arrow key
            // may leave it where it is.
            if (focused != nullptr && wantsRing (*focused))
                setTarget (focused);
            break;
        }
    // False leaves the key unconsumed, so the control still handles it.
    return false;
}

void KeyboardFocusIndicator::listenToKeysOf (juce::Component* focused)
{
    if (keysOf.getComponent() == focused)
        return;
    if (auto* previous = keysOf.getComponent())
        previous->removeKeyListener (this);
    keysOf = focused;
    if (focused != nullptr)
        focused->addKeyListener (this);
}

void KeyboardFocusIndicator::mouseDown (const juce::MouseEvent&)
{
    navigating = false;
    setTarget (nullptr);
}

juce::Rectangle<int> KeyboardFocusIndicator::getRingArea() const
{
    auto* control = target.getComponent();
    if (control == nullptr || ! control->isShowing())
        return {};
    // A control at 10, 20 sized 80 by 24 gives a ring area at 8, 18 sized 84 by 28.
    return window.getLocalArea (control, control->getLocalBounds()).expanded (kOutset);
}

void KeyboardFocusIndicator::paint (juce::Graphics& g) const
{
    const auto area = getRingArea();
    if (! area.isEmpty())
        KeyboardFocusRing::paintRing (g, area.toFloat());
}

void KeyboardFocusIndicator::repaintRing()
{
    // The old area comes first, because a moved control no longer tells where its ring was
    // painted.
    if (! paintedArea.isEmpty())
        window.repaint (paintedArea);
    paintedArea = getRingArea();
    if (! paintedArea.isEmpty())
        window.repaint (paintedArea);
}

void KeyboardFocusIndicator::setTarget (juce::Component* newTarget)
{
    if (target.getComponent() == newTarget)
        return;
    if (auto* previous = target.getComponent())
        previous->removeComponentListener (this);
    target = newTarget;
    if (newTarget != nullptr)
        newTarget->addComponentListener (this);
    // Runs after the swap, since the new area is computed from target.
    repaintRing();
}

void KeyboardFocusIndicator::componentMovedOrResized (juce::Component&, bool, bool) { repaintRing(); }

void KeyboardFocusIndicator::componentVisibilityChanged (juce::Component&) { repaintRing(); }
