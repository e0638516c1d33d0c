/*
 * Listens to a popup window and, when it hides, moves, resizes or is deleted, repaints what its
 * last shown area covered in the other desktop windows. shownArea carries that screen area from
 * one callback to the next. The object has to be created with new, since it deletes itself along
 * with the popup.
 */
#include "ui/look/ClosedPopupRepaint.h"

ClosedPopupRepaint::ClosedPopupRepaint (juce::Component& popupWindow)
{
    popupWindow.addComponentListener (this);
    if (popupWindow.isShowing())
        shownArea = popupWindow.getScreenBounds();
}

void ClosedPopupRepaint::repaintBeneath (juce::Component& popupWindow)
{
    if (shownArea.isEmpty())
        return;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i);
            window != &popupWindow && window->isShowing() && window->getScreenBounds().intersects (shownArea))
            window->repaint (window->getLocalArea (nullptr, shownArea));
    // Emptied so that a popup hidden first and deleted later repaints the windows once, not twice.
    shownArea = {};
}

void ClosedPopupRepaint::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // A popup that moves or resizes while shown uncovers what lay beneath its last place.
    repaintBeneath (c);
    if (c.isShowing())
        shownArea = c.getScreenBounds();
}

void ClosedPopupRepaint::componentVisibilityChanged (juce::Component& c)
{
    if (c.isShowing())
        shownArea = c.getScreenBounds();
    else
        repaintBeneath (c);
}

void ClosedPopupRepaint::componentBeingDeleted (juce::Component& c)
{
    repaintBeneath (c);
    c.removeComponentListener (this);
    delete this;
}
