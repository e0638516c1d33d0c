#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Repaints, in every window of the process beneath it, the area a popup window (a
// menu) covered once it closes. The display server is to report that area as exposed,
// and the windows repaint what it reports; on a desktop under a window manager that
// report does not always come, and the popup's picture stayed on the window below.
// Attached to a popup window as the look-and-feel prepares it; it goes with the window.
class ClosedPopupRepaint : private juce::ComponentListener
{
public:
    static void attachTo (juce::Component& popupWindow) { new ClosedPopupRepaint (popupWindow); }

private:
    explicit ClosedPopupRepaint (juce::Component& popupWindow);

    void repaintBeneath (juce::Component& popupWindow);
    void componentMovedOrResized (juce::Component& c, bool, bool) override;
    void componentVisibilityChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

    // Where the popup lay on the screen when it was last shown.
    juce::Rectangle<int> shownArea;
};
