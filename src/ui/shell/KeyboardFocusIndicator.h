#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The focus ring of every control in a window that takes the keyboard focus and
// draws no ring of its own (those carry kDrawsOwnRingProperty; text fields show
// their caret and outline). The ring goes round the focused control while the
// focus came from the keyboard (Tab, or moved by the program); a mouse press in
// the window hides it, and focus that a click gave shows none. The window draws
// it over its children with paint(), so the controls' own pictures stay as they are.
class KeyboardFocusIndicator :
    private juce::FocusChangeListener,
    private juce::MouseListener,
    private juce::ComponentListener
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

    bool wantsRing (juce::Component& focused) const;
    void setTarget (juce::Component* newTarget);
    void repaintRing();

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> target;
    // The component the last press in the window landed on, until the next focus change.
    juce::Component::SafePointer<juce::Component> lastPressed;
    // The control a click focused last: focus coming back to it (the window was
    // activated again) is still the click's.
    juce::Component::SafePointer<juce::Component> clickFocused;
    juce::Rectangle<int> paintedArea;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusIndicator)
};
