#include "ui/shell/KeyboardFocusIndicator.h"

#include "ui/shell/KeyboardFocusRing.h"

#include <utility>

KeyboardFocusIndicator::KeyboardFocusIndicator (juce::Component& windowToDrawIn)
    : window (windowToDrawIn)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    window.addMouseListener (this, true);
}

KeyboardFocusIndicator::~KeyboardFocusIndicator()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    window.removeMouseListener (this);
    if (auto* previous = target.getComponent())
        previous->removeComponentListener (this);
}

bool KeyboardFocusIndicator::wantsRing (juce::Component& focused) const
{
    return window.isParentOf (&focused) && ! (bool) focused.getProperties()[kDrawsOwnRingProperty]
           && dynamic_cast<juce::TextEditor*> (&focused) == nullptr;
}

void KeyboardFocusIndicator::globalFocusChanged (juce::Component* focused)
{
    // Listeners hear of a focus change after the press that caused it was handled.
    auto* pressed = std::exchange (lastPressed, nullptr).getComponent();
    if (focused == nullptr)
    {
        setTarget (nullptr);
        return;
    }

    const auto byClick = (pressed != nullptr && (pressed == focused || focused->isParentOf (pressed)))
                         || focused == clickFocused.getComponent();
    clickFocused = byClick ? focused : nullptr;
    setTarget (! byClick && wantsRing (*focused) ? focused : nullptr);
}

void KeyboardFocusIndicator::mouseDown (const juce::MouseEvent& e)
{
    lastPressed = e.eventComponent;
    setTarget (nullptr);
}

juce::Rectangle<int> KeyboardFocusIndicator::getRingArea() const
{
    auto* control = target.getComponent();
    if (control == nullptr || ! control->isShowing())
        return {};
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
    repaintRing();
}

void KeyboardFocusIndicator::componentMovedOrResized (juce::Component&, bool, bool) { repaintRing(); }

void KeyboardFocusIndicator::componentVisibilityChanged (juce::Component&) { repaintRing(); }
