#include "ui/look/ClickAwayFocusRelease.h"

ClickAwayFocusRelease::ClickAwayFocusRelease()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

ClickAwayFocusRelease::~ClickAwayFocusRelease()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    watch (nullptr);
}

void ClickAwayFocusRelease::applyAfterPress (juce::Component& pressed)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == &pressed || focused->isParentOf (&pressed))
        return;
    if (focused->getTopLevelComponent() != pressed.getTopLevelComponent())
        return;
    focused->giveAwayKeyboardFocus();
}

void ClickAwayFocusRelease::globalFocusChanged (juce::Component* focused)
{
    watch (focused != nullptr ? focused->getTopLevelComponent() : nullptr);
}

void ClickAwayFocusRelease::mouseDown (const juce::MouseEvent& e)
{
    // Listeners hear a press after the pressed component took the focus or declined it.
    if (e.eventComponent != nullptr)
        applyAfterPress (*e.eventComponent);
}

void ClickAwayFocusRelease::watch (juce::Component* window)
{
    if (watched.getComponent() == window)
        return;
    if (auto* previous = watched.getComponent())
        previous->removeMouseListener (this);
    watched = window;
    if (window != nullptr)
        window->addMouseListener (this, true);
}
