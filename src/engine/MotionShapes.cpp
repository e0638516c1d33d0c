#include "engine/MotionShapes.h"

#include <cmath>

namespace MotionShapes
{
    float periodic (int type, float p) noexcept
    {
        switch (type)
        {
            case motionSine:     return std::sin (6.2831855f * p);
            case motionTriangle: return 4.0f * std::abs (p - floorOf (p + 0.75f) + 0.25f) - 1.0f;
            case motionSawUp:    return 2.0f * p - 1.0f;
            case motionSawDown:  return 1.0f - 2.0f * p;
            case motionSquare:   return p < 0.5f ? 1.0f : -1.0f;
            default:             return 0.0f;
        }
    }
}
