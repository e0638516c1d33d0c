#pragma once

#include "ui/look/TickedPanel.h"

#include <vector>

// Hands the editor's tick on to its panels, each at its own period: a turn of the
// tick that comes before a panel's period has passed skips that panel. The time a
// panel is owed carries over from turn to turn, so a period that is not a multiple of
// the tick's is kept on average. Message thread only.
class PanelTicks
{
public:
    // Panels take their turns in the order they were added.
    void add (TickedPanel& panel) { panels.push_back ({ &panel, 0 }); }

    // One turn of the tick, elapsedMs after the one before.
    void turn (int elapsedMs);
    // Every panel ticks now and its period starts again (the window came back into
    // sight: what every panel shows is current on the first paint).
    void tickAll();
    // The shortest period any panel asks for now: the tick's own.
    int shortestPeriodMs() const;

private:
    struct Turns
    {
        TickedPanel* panel = nullptr;
        int owedMs = 0;
    };
    std::vector<Turns> panels;
};
