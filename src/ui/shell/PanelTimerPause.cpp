#include "ui/shell/PanelTimerPause.h"

void PanelTimerPause::pauseUnder (juce::Component& root, const juce::Component* exempt)
{
    // Looking through every component costs more than the rest of a paused tick; the
    // timers already held are few.
    if (paused && ++callsSinceLookThrough < kCallsPerLookThrough)
    {
        for (auto& h : held)
            if (h.component != nullptr && h.timer->isTimerRunning())
            {
                h.intervalMs = h.timer->getTimerInterval();
                h.timer->stopTimer();
            }
        return;
    }
    paused = true;
    callsSinceLookThrough = 0;
    for (auto* child : root.getChildren())
        holdRunningTimers (*child, exempt);
}

void PanelTimerPause::holdRunningTimers (juce::Component& component, const juce::Component* exempt)
{
    if (&component == exempt)
        return;
    if (auto* timer = dynamic_cast<juce::Timer*> (&component); timer != nullptr && timer->isTimerRunning())
    {
        const auto interval = timer->getTimerInterval();
        timer->stopTimer();
        const auto same = std::find_if (held.begin(), held.end(), [timer] (const Held& h) { return h.timer == timer; });
        if (same != held.end())
            same->intervalMs = interval; // restarted while paused: the latest interval holds
        else
            held.push_back ({ &component, timer, interval });
    }
    for (auto* child : component.getChildren())
        holdRunningTimers (*child, exempt);
}

void PanelTimerPause::resume()
{
    paused = false;
    auto resuming = std::move (held);
    held.clear();
    for (auto& h : resuming)
        if (h.component != nullptr)
            h.timer->startTimer (h.intervalMs);
    // Ticked after all are running again, so that a tick that looks at another panel
    // finds it as it will be.
    for (auto& h : resuming)
        if (h.component != nullptr)
            h.timer->timerCallback();
}
