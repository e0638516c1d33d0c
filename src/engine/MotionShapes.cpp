#include "engine/MotionShapes.h"

#include "engine/EngineApproximations.h"

#include <cmath>

namespace MotionShapes
{
    float periodic (int type, float p) noexcept
    {
        switch (type)
        {
            // The engine's own sine, bit for bit the library's fused form, whichever form
            // the library picks on a machine: the four-at-a-time form below always
            // agrees with it.
            case motionSine:     return EngineApproximations::sine (6.2831855f * p);
            case motionTriangle: return 4.0f * std::abs (p - floorOf (p + 0.75f) + 0.25f) - 1.0f;
            case motionSawUp:    return 2.0f * p - 1.0f;
            case motionSawDown:  return 1.0f - 2.0f * p;
            case motionSquare:   return p < 0.5f ? 1.0f : -1.0f;
            default:             return 0.0f;
        }
    }

    void periodicLanes (int type, const float* phases, float* values, int count) noexcept
    {
        if (type != motionSine)
        {
            for (int i = 0; i < count; ++i)
                values[i] = periodic (type, phases[i]);
            return;
        }

        for (int i = 0; i < count; i += 4)
        {
            float angles[4];
            for (int j = 0; j < 4; ++j)
                angles[j] = 6.2831855f * phases[i + j];
            EngineApproximations::sine4 (angles, values + i);
        }
    }
}
