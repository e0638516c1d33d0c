#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the window manager the smallest and largest sizes of the desktop window
// that holds an editor (its own app window), so that a resize by the window
// manager stays within the editor's limits instead of cutting the editor off.
// The framework writes the window's size hints again whenever it moves the
// window, without the limits, so they are written again after every move, resize
// and show. Used only where the editor's top-level window is a desktop window of
// its own (the Standalone app); a host's window is the host's business.
class WindowManagerSizeLimits : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    explicit WindowManagerSizeLimits (juce::Component& editorToFollow);
    ~WindowManagerSizeLimits() override;

    // Call when the editor's parent changed: follows its new top-level window.
    void editorParentChanged();
    // Call from the editor's paint: the limits are written again after the first one.
    void editorPainted();
    // Writes the limits to the window now; false without a desktop window.
    bool publish();

    // The window's limits: the editor's, plus whatever the window puts round the
    // editor (its title bar and frame) at this moment.
    static juce::Rectangle<int> windowLimits (juce::Component& window, juce::Component& editor, bool maximum);

private:
    // Written at once and again once the events of the change are handled: the
    // framework may write the hints once more while it maps or places the window.
    void republish()
    {
        publish();
        triggerAsyncUpdate();
    }
    void handleAsyncUpdate() override { publish(); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { republish(); }
    void componentVisibilityChanged (juce::Component&) override { republish(); }
    void componentBeingDeleted (juce::Component&) override;

    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> window;
    bool writtenSinceFirstPaint = false;
};
