#pragma once

#include "engine/common/VectorDispatch.h"

#include <vector>

// The widest vector lanes the engine's batch loops may take.
enum class LaneWidth
{
    narrow, // 128-bit
    wide,   // 256-bit
    widest  // 512-bit, where a loop has such a road
};

inline const char* nameOf (LaneWidth width)
{
    return width == LaneWidth::narrow ? "narrow" : (width == LaneWidth::wide ? "wide" : "widest");
}

// Lets the engine's batch loops take lanes up to the given width for the switch's
// lifetime; they may take every width again afterwards.
class WideLanesSwitch
{
public:
    explicit WideLanesSwitch (LaneWidth width)
    {
        VectorDispatch::setWideLanesAllowed (width != LaneWidth::narrow);
        VectorDispatch::setWidestLanesAllowed (width == LaneWidth::widest);
    }
    // false: 128-bit lanes only; true: any width.
    explicit WideLanesSwitch (bool allowed)
        : WideLanesSwitch (allowed ? LaneWidth::widest : LaneWidth::narrow)
    {
    }
    ~WideLanesSwitch()
    {
        VectorDispatch::setWideLanesAllowed (true);
        VectorDispatch::setWidestLanesAllowed (true);
    }

    WideLanesSwitch (const WideLanesSwitch&) = delete;
    WideLanesSwitch& operator= (const WideLanesSwitch&) = delete;

    // The lane settings this processor can run, for loops with 128- and 256-bit roads:
    // narrow always, wide where it has them.
    static std::vector<bool> available()
    {
        if (VectorDispatch::processorHasWideLanes())
            return { false, true };
        return { false };
    }

    // Every width this processor can run, for loops with a 512-bit road as well.
    static std::vector<LaneWidth> availableWidths()
    {
        std::vector<LaneWidth> widths { LaneWidth::narrow };
        if (VectorDispatch::processorHasWideLanes())
            widths.push_back (LaneWidth::wide);
        if (VectorDispatch::processorHasWidestLanes())
            widths.push_back (LaneWidth::widest);
        return widths;
    }
};
