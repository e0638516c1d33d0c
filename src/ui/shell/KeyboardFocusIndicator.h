#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The focus ring of every control in a window that takes the keyboard focus and
// draws no ring of its own (those carry kDrawsOwnRingProperty; text fields show
// their caret and outline). The ring belongs to keyboard navigation: it goes round
// the focused control once Tab or an arrow key was pressed in the window, and stays
// with the focus until a mouse press in the window hides it. Focus that comes any
// other way (the window gaining the focus as it opens or is activated, a click)
// shows none. The window draws it over its children with paint(), so the controls'
// own pictures stay as they are.
class KeyboardFocusIndicator :
    private juce::FocusChangeListener,
    private juce::MouseListener,
    private juce::ComponentListener,
    private juce::KeyListener
{
public:
    static constexpr const char* kDrawsOwnRingProperty = "drawsOwnFocusRing";

    explicit KeyboardFocusIndicator (juce::Component& windowToDrawIn);
    ~KeyboardFocusIndicator() override;

    // Call from the window's paintOverChildren.
    void paint (juce::Graphics& g) const;

    // The control the ring is round; nullptr while none shows.
    juce::Component* getRingTarget() const noexcept { return target.getComponent(); }
    // Where the ring is drawn, in the window's coordinates; empty while none shows.
    juce::Rectangle<int> getRingArea() const;

    // The ring lies this far outside the control's bounds, clear of its own picture.
    static constexpr int kOutset = 2;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentVisibilityChanged (juce::Component&) override;
    // Heard from the focused control before it handles the key itself.
    bool keyPressed (const juce::KeyPress& key, juce::Component* focused) override;

    bool wantsRing (juce::Component& focused) const;
    void setTarget (juce::Component* newTarget);
    void listenToKeysOf (juce::Component* focused);
    void repaintRing();

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> target;
    // The focused control in the window, whose keys are heard.
    juce::Component::SafePointer<juce::Component> keysOf;
    // A navigation key came after the last mouse press in the window.
    bool navigating = false;
    juce::Rectangle<int> paintedArea;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusIndicator)
};
