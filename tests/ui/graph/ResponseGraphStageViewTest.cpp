/*
 * Checks the stage view's two comparison operators field by field: each entry of a table changes
 * one field of a default view, which must then differ from a fresh default. A last check copies a
 * view that holds a NaN and expects both to be equal.
 */
#include "ui/graph/ResponseGraphStageView.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

// The graph paints again only when a view differs from the one last painted: a change
// of any single field must count, and a NaN that stays must not.
TEST (ResponseGraphStageView, EveryFieldTakesPartInTheComparison)
{
    using V = ResponseGraphStageView;
    // Each entry has to write something other than the field's default. A field added to the view
    // needs an entry here, as nothing else in this test would notice that the comparison leaves it
    // out.
    const std::function<void (V&)> changes[] = {
        [] (V& v) { v.frequencyHz = 1.0f; },
        [] (V& v) { v.nodeGainDb = 1.0f; },
        [] (V& v) { v.motionDepthHz = 1.0f; },
        [] (V& v) { v.motionRangeLowHz = 1.0f; },
        [] (V& v) { v.motionRangeHighHz = 1.0f; },
        [] (V& v) { v.m2RangeLowHz = 1.0f; },
        [] (V& v) { v.m2RangeHighHz = 1.0f; },
        [] (V& v) { v.liveFrequencyHz = 1.0f; },
        [] (V& v) { v.liveM2FrequencyHz = 1.0f; },
        [] (V& v) { v.liveLeftFrequencyHz = 1.0f; },
        [] (V& v) { v.liveRightFrequencyHz = 1.0f; },
        [] (V& v) { v.liveGainDb = 1.0f; },
        [] (V& v) { v.liveFormantAmount = 1.0f; },
        [] (V& v) { v.liveFormantVowel = 1.0f; },
        [] (V& v) { v.allPassBandLowHz = 1.0f; },
        [] (V& v) { v.allPassBandHighHz = 1.0f; },
        [] (V& v) { v.motionTarget = 1; },
        [] (V& v) { v.enabled = true; },
        [] (V& v) { v.liveValid = true; },
        [] (V& v) { v.m2FrequencyActive = true; },
        [] (V& v) { v.motionMovesStage = true; },
        [] (V& v) { v.animated = true; },
        [] (V& v) { v.livePathValid = true; },
        [] (V& v) { v.liveGainDb = -0.0f; }, // other bits
    };
    for (size_t c = 0; c < std::size (changes); ++c)
    {
        V changed;
        changes[c](changed);
        EXPECT_TRUE (changed != V {}) << c;
        EXPECT_FALSE (changed == V {}) << c;
    }

    V withNaN;
    // A NaN is unequal to itself as a float, so a comparison by value would report this view as
    // changed at each tick.
    withNaN.liveFrequencyHz = std::numeric_limits<float>::quiet_NaN();
    const V same = withNaN;
    EXPECT_TRUE (same == withNaN);
}
