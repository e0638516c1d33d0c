#include "ui/graph/ResponseGraphStageView.h"

#include <cstring>

namespace
{
template <typename T>
bool sameBits (const T& a, const T& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
} // namespace

// Sixteen numbers, the target and six flags (two bytes of padding after them): a number
// added to the view trips this, so that it is compared below too; so must a flag.
static_assert (sizeof (ResponseGraphStageView) == 16 * sizeof (float) + sizeof (int) + 8,
               "every field of the view is compared below");

bool ResponseGraphStageView::operator== (const ResponseGraphStageView& o) const noexcept
{
    return sameBits (frequencyHz, o.frequencyHz) && sameBits (nodeGainDb, o.nodeGainDb)
           && sameBits (motionDepthHz, o.motionDepthHz) && sameBits (motionRangeLowHz, o.motionRangeLowHz)
           && sameBits (motionRangeHighHz, o.motionRangeHighHz) && sameBits (m2RangeLowHz, o.m2RangeLowHz)
           && sameBits (m2RangeHighHz, o.m2RangeHighHz) && sameBits (liveFrequencyHz, o.liveFrequencyHz)
           && sameBits (liveM2FrequencyHz, o.liveM2FrequencyHz) && sameBits (liveLeftFrequencyHz, o.liveLeftFrequencyHz)
           && sameBits (liveRightFrequencyHz, o.liveRightFrequencyHz) && sameBits (liveGainDb, o.liveGainDb)
           && sameBits (liveFormantAmount, o.liveFormantAmount) && sameBits (liveFormantVowel, o.liveFormantVowel)
           && sameBits (allPassBandLowHz, o.allPassBandLowHz) && sameBits (allPassBandHighHz, o.allPassBandHighHz)
           && motionTarget == o.motionTarget && enabled == o.enabled && liveValid == o.liveValid
           && m2FrequencyActive == o.m2FrequencyActive && motionMovesStage == o.motionMovesStage
           && animated == o.animated && livePathValid == o.livePathValid;
}
