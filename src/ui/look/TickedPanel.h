#pragma once

// A panel that polls what it shows (parameter values, the audio thread's published
// readings). The editor's one tick gives it its turn every getTickPeriodMs()
// milliseconds while the window can be seen, and none while it cannot: what a panel
// refreshes then would be drawn for nobody. Message thread only.
class TickedPanel
{
public:
    static constexpr int kDefaultTickPeriodMs = 33;

    virtual ~TickedPanel() = default;

    // One refresh: read what is shown and repaint what changed.
    virtual void tick() = 0;
    // How often the panel wants its turn now; it may change from one turn to the next.
    virtual int getTickPeriodMs() const { return kDefaultTickPeriodMs; }
};
