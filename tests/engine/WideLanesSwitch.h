#pragma once

#include "engine/common/VectorDispatch.h"

#include <vector>

// Lets the engine's batch loops take 256-bit lanes or not for the switch's lifetime;
// they may again afterwards.
class WideLanesSwitch
{
public:
    explicit WideLanesSwitch (bool allowed) { VectorDispatch::setWideLanesAllowed (allowed); }
    ~WideLanesSwitch() { VectorDispatch::setWideLanesAllowed (true); }

    WideLanesSwitch (const WideLanesSwitch&) = delete;
    WideLanesSwitch& operator= (const WideLanesSwitch&) = delete;

    // The lane settings this processor can run: narrow always, wide where it has them.
    static std::vector<bool> available()
    {
        if (VectorDispatch::processorHasWideLanes())
            return { false, true };
        return { false };
    }
};
