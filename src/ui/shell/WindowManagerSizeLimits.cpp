// The X headers come through the framework's own switch, before anything else
// includes the framework's header without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/shell/WindowManagerSizeLimits.h"

#include <utility>

// Nothing is followed or written until editorParentChanged() finds a window.
WindowManagerSizeLimits::WindowManagerSizeLimits (juce::Component& editorToFollow)
    : editor (editorToFollow)
{
}

WindowManagerSizeLimits::~WindowManagerSizeLimits()
{
    // A queued update must not run on a destroyed object, and the window, which may outlive this
    // one, must not keep a dangling listener.
    cancelPendingUpdate();
    if (auto* previous = window.getComponent())
        previous->removeComponentListener (this);
}

void WindowManagerSizeLimits::componentBeingDeleted (juce::Component& c)
{
    // From here publish() returns false until editorParentChanged() finds another window.
    c.removeComponentListener (this);
    window = nullptr;
}

void WindowManagerSizeLimits::editorParentChanged()
{
    auto* top = editor.getTopLevelComponent();
    // A component without a parent is its own top-level component, which here counts as having no
    // window.
    if (top == &editor)
        top = nullptr;
    if (window.getComponent() == top)
        return;
    if (auto* previous = window.getComponent())
        previous->removeComponentListener (this);
    window = top;
    if (top != nullptr)
        top->addComponentListener (this);
    // The new window has a first paint of its own to come, so editorPainted() has to react once
    // more.
    writtenSinceFirstPaint = false;
    republish();
}

// Empty when the editor is no AudioProcessorEditor or has no constrainer. Example: an 800 x 600
// editor in an 802 x 630 window with a minimum of 400 x 300 gives 402 x 330.
juce::Rectangle<int> WindowManagerSizeLimits::windowLimits (juce::Component& window, juce::Component& editor,
                                                            bool maximum)
{
    auto* constrainer = [&editor]() -> juce::ComponentBoundsConstrainer*
    {
        if (auto* e = dynamic_cast<juce::AudioProcessorEditor*> (&editor))
            return e->getConstrainer();
        return nullptr;
    }();
    if (constrainer == nullptr)
        return {};
    // A window smaller than the editor adds nothing, so the result never drops below the editor's
    // own limits.
    const auto extraWidth = juce::jmax (0, window.getWidth() - editor.getWidth());
    const auto extraHeight = juce::jmax (0, window.getHeight() - editor.getHeight());
    return maximum ? juce::Rectangle<int> (constrainer->getMaximumWidth() + extraWidth,
                                           constrainer->getMaximumHeight() + extraHeight)
                   : juce::Rectangle<int> (constrainer->getMinimumWidth() + extraWidth,
                                           constrainer->getMinimumHeight() + extraHeight);
}

void WindowManagerSizeLimits::editorPainted()
{
    // A new window's first paint sets its bounds once more, writing the hints
    // without the limits and without telling any listener.
    if (! std::exchange (writtenSinceFirstPaint, true) && window != nullptr)
        triggerAsyncUpdate();
}

bool WindowManagerSizeLimits::publish()
{
    auto* top = window.getComponent();
    if (top == nullptr || ! top->isOnDesktop())
        return false;
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;
    const auto minimum = windowLimits (*top, editor, false);
    const auto maximum = windowLimits (*top, editor, true);
    // Covers the editor without a constrainer; a minimum with a zero side is not written either.
    if (minimum.isEmpty())
        return false;

#if JUCE_LINUX || JUCE_BSD
    // Asks for the existing X connection without starting one.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;

    // X measures in physical pixels while the component sizes are logical: at a scale of 1.5, a
    // minimum width of 400 is written as 600. The floor of 1 keeps a size from rounding down to
    // zero.
    const auto scale = peer->getPlatformScaleFactor();
    const auto physical = [scale] (int size) { return juce::jmax (1, juce::roundToInt (scale * (double) size)); };
    const auto bounds = peer->getBounds();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    // Held until the function returns, so it covers all the Xlib calls below.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();
    if (hints == nullptr)
        return false;
    // What the framework writes (position and size as the program set them) and the limits.
    hints->flags = USSize | USPosition | PMinSize | PMaxSize;
    hints->x = physical (bounds.getX());
    hints->y = physical (bounds.getY());
    hints->width = physical (bounds.getWidth());
    hints->height = physical (bounds.getHeight());
    hints->min_width = physical (minimum.getWidth());
    hints->min_height = physical (minimum.getHeight());
    hints->max_width = physical (maximum.getWidth());
    hints->max_height = physical (maximum.getHeight());
    // This replaces the window's whole hints property, which is why position and size go along
    // with the limits.
    x11->xSetWMNormalHints (system->getDisplay(), handle, hints);
    x11->xFree (hints);
    // Sends the request now instead of leaving it in Xlib's output buffer.
    x11->xFlush (system->getDisplay());

    return true;
#else
    return false;
#endif
}
