/*
 * Follows the editor's top-level window as a component listener and moves it into the work area
 * until it has been seen once. Moves, resizes and visibility changes all lead to keepOnScreen().
 */
#include "ui/shell/AppWindowPlacement.h"

AppWindowPlacement::AppWindowPlacement (juce::Component& editorToFollow)
    : editor (editorToFollow)
{
}

AppWindowPlacement::~AppWindowPlacement()
{
    if (auto* previous = window.getComponent())
        previous->removeComponentListener (this);
}

void AppWindowPlacement::editorParentChanged()
{
    auto* top = editor.getTopLevelComponent();
    // A component without a parent is its own top level, which means there is no window yet.
    if (top == &editor)
        top = nullptr;
    if (window.getComponent() == top)
        return;
    if (auto* previous = window.getComponent())
        previous->removeComponentListener (this);
    window = top;
    if (top != nullptr)
    {
        top->addComponentListener (this);
        keepOnScreen (*top);
    }
}

void AppWindowPlacement::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    window = nullptr;
}

juce::Rectangle<int> AppWindowPlacement::placedWithin (juce::Rectangle<int> window, juce::Rectangle<int> workArea)
{
    // A window at (-20, -30) in a work area starting at (0, 25) goes to (0, 25), its size
    // unchanged.
    return window.withPosition (juce::jmax (window.getX(), workArea.getX()),
                                juce::jmax (window.getY(), workArea.getY()));
}

void AppWindowPlacement::keepOnScreen (juce::Component& c)
{
    if (shown || ! c.isOnDesktop())
        return;
    // The window itself (the app's title bar is its own) within the work area of the
    // display it opens on.
    const auto bounds = c.getBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
    {
        const auto placed = placedWithin (bounds, display->userArea);
        // This calls the listener again, but the second pass finds the bounds already right and
        // stops.
        if (placed != bounds)
            c.setBounds (placed);
    }
    shown = c.isVisible();
}
