#include "ui/shell/PanelTicks.h"

#include <algorithm>

void PanelTicks::turn (int elapsedMs)
{
    for (auto& p : panels)
    {
        const auto period = std::max (1, p.panel->getTickPeriodMs());
        p.owedMs += elapsedMs;
        if (p.owedMs < period)
            continue;
        // Never more than one period owed: a late turn does not bring a burst after it.
        p.owedMs = std::min (p.owedMs - period, period - 1);
        p.panel->tick();
    }
}

void PanelTicks::tickAll()
{
    for (auto& p : panels)
    {
        p.owedMs = 0;
        p.panel->tick();
    }
}

int PanelTicks::shortestPeriodMs() const
{
    auto shortest = TickedPanel::kDefaultTickPeriodMs;
    for (const auto& p : panels)
        shortest = std::min (shortest, std::max (1, p.panel->getTickPeriodMs()));
    return shortest;
}
