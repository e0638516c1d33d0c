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

void ClickAwayFocusRelease::globalFocusChanged (juce::Component* focused)
{
    watch (focused != nullptr ? focused->getTopLevelComponent() : nullptr);
}

void ClickAwayFocusRelease::mouseDown (const juce::MouseEvent& e)
{
    // Listeners hear a press after the pressed component took the focus or declined
    // it. The focus may stay on the pressed component or on a parent of it that took
    // it (a selector whose text was pressed); elsewhere in the window it goes.
    auto* pressed = e.eventComponent;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (pressed == nullptr || focused == nullptr || focused == pressed || focused->isParentOf (pressed))
        return;
    if (focused->getTopLevelComponent() != pressed->getTopLevelComponent())
        return;
    // A call-out box inside the window (the save box) keeps its own focus, as a
    // window of its own would.
    if (dynamic_cast<juce::CallOutBox*> (pressed) != nullptr
        || pressed->findParentComponentOfClass<juce::CallOutBox>() != nullptr)
        return;
    focused->giveAwayKeyboardFocus();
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
