#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Holds the timers of a window's panels still while the window cannot be seen: what
// they refresh would be drawn for nobody. Every running timer of the components under
// a root is stopped with its interval remembered; on resuming each starts again at its
// own interval and ticks once at once, so that what the panels show is current on the
// first paint. Message thread only.
class PanelTimerPause
{
public:
    // Stops the running timers of the components under root (root's own and the exempt
    // component's are left alone). Called again while paused, it stops again any held
    // timer that started in the meantime, and every so many calls looks through the
    // components again for timers of components added since.
    void pauseUnder (juce::Component& root, const juce::Component* exempt);
    static constexpr int kCallsPerLookThrough = 30;

    // Starts every held timer again and ticks it once (those of components gone since
    // are forgotten).
    void resume();

    bool isPaused() const noexcept { return paused; }
    int getNumHeld() const noexcept { return (int) held.size(); }

private:
    void holdRunningTimers (juce::Component& component, const juce::Component* exempt);

    struct Held
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::Timer* timer = nullptr;
        int intervalMs = 0;
    };
    std::vector<Held> held;
    bool paused = false;
    int callsSinceLookThrough = 0;
};
