#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the app's own window (the Standalone's) on the screen as it opens. The app
// centres its window on the main display, so a window larger than the display's work
// area (a small screen, a large scale) would open with its title bar above the screen,
// out of the user's reach. Until the window first shows, wherever it is placed its top
// and left edges are kept inside the work area; once it shows, it is the user's.
class AppWindowPlacement : private juce::ComponentListener
{
public:
    explicit AppWindowPlacement (juce::Component& editorToFollow);
    ~AppWindowPlacement() override;

    // Call when the editor's parent changed: follows its new top-level window.
    void editorParentChanged();

    // Where a window of these bounds opens within a work area: moved right and down
    // only as far as its top-left corner must to lie inside.
    static juce::Rectangle<int> placedWithin (juce::Rectangle<int> window, juce::Rectangle<int> workArea);

private:
    void keepOnScreen (juce::Component& window);
    void componentMovedOrResized (juce::Component& c, bool, bool) override { keepOnScreen (c); }
    void componentVisibilityChanged (juce::Component& c) override { keepOnScreen (c); }
    void componentBeingDeleted (juce::Component& c) override;

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> window;
    // The window has shown once: its place is the user's from then on.
    bool shown = false;
};
