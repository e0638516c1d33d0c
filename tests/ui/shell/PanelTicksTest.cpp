#include <gtest/gtest.h>

#include "ui/shell/PanelTicks.h"

namespace
{
struct CountingPanel : TickedPanel
{
    explicit CountingPanel (int period)
        : periodMs (period)
    {
    }
    void tick() override { ++ticks; }
    int getTickPeriodMs() const override { return periodMs; }
    int periodMs;
    int ticks = 0;
};
} // namespace

// Each panel keeps its own period on the editor's tick, whatever the tick's own period:
// over 9.9 s a 33 ms panel takes 300 turns, a 250 ms one 39 or 40, a 16 ms one as many
// as the tick gives.
TEST (PanelTicks, EachPanelKeepsItsOwnPeriodOnTheSharedTick)
{
    const struct
    {
        int tickMs, turns;
        int expected33, expected250;
    } cases[] = { { 33, 300, 300, 39 }, { 16, 619, 300, 39 } };
    for (const auto& c : cases)
    {
        CountingPanel regular (33), slow (250), fast (16);
        PanelTicks ticks;
        ticks.add (regular);
        ticks.add (slow);
        ticks.add (fast);
        for (int i = 0; i < c.turns; ++i)
            ticks.turn (c.tickMs);
        EXPECT_EQ (regular.ticks, c.expected33) << "tick of " << c.tickMs << " ms";
        EXPECT_EQ (slow.ticks, c.expected250) << "tick of " << c.tickMs << " ms";
        EXPECT_EQ (fast.ticks, c.turns) << "tick of " << c.tickMs << " ms";
    }
}

// The tick runs at the shortest period asked for now; a panel that comes back into
// sight ticks at once and starts its period again.
TEST (PanelTicks, ShortestPeriodAndTickingAllAtOnce)
{
    CountingPanel regular (33), slow (250);
    PanelTicks ticks;
    ticks.add (regular);
    ticks.add (slow);
    EXPECT_EQ (ticks.shortestPeriodMs(), 33);
    regular.periodMs = 16;
    EXPECT_EQ (ticks.shortestPeriodMs(), 16);

    ticks.turn (200);
    ticks.tickAll();
    EXPECT_EQ (slow.ticks, 1);
    ticks.turn (200);
    EXPECT_EQ (slow.ticks, 1) << "the period starts again at tickAll";
    ticks.turn (50);
    EXPECT_EQ (slow.ticks, 2);
}
