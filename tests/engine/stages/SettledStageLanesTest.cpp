#include "engine/WideLanesSwitch.h"
#include "engine/common/EngineApproximations.h"
#include "engine/stages/SettledStageLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The lanes saturate with a fused form of the engine's tanh, whose doubles may differ from
// the plain form's in the last bits: it may stand in only because every float it can be
// given rounds to the same result. This checks each one with the sign clear (NaNs,
// infinities and subnormals included), and every 7th block of them negated (the sign is
// put back by its bit alone), on every lane width with the lanes.
TEST (SettledStageLanes, SaturationIsTheEngineTanhForEveryFloat)
{
    std::vector<LaneWidth> widths;
    for (const auto width : WideLanesSwitch::availableWidths())
        if (width != LaneWidth::narrow)
            widths.push_back (width);
    if (widths.empty())
        GTEST_SKIP() << "this processor runs no lanes";

    constexpr std::uint32_t kChunk = 4096;
    constexpr std::uint32_t kChunks = 0x80000000u / kChunk;
    for (const auto width : widths)
    {
        const WideLanesSwitch lanes (width);
        ASSERT_TRUE (SettledStageLanes::available());

        std::atomic<std::uint32_t> nextChunk { 0 };
        std::atomic<long> mismatches { 0 };
        std::atomic<std::uint32_t> firstMismatch { 0xffffffffu };
        const auto work = [&]
        {
            std::vector<float> x (kChunk), expected (kChunk), actual (kChunk);
            const auto check = [&]
            {
                EngineApproximations::tanhMany (x.data(), expected.data(), (int) kChunk);
                SettledStageLanes::saturate (x.data(), actual.data(), (int) kChunk);
                for (size_t i = 0; i < kChunk; ++i)
                    if (std::memcmp (&expected[i], &actual[i], sizeof (float)) != 0)
                    {
                        std::uint32_t bits;
                        std::memcpy (&bits, &x[i], sizeof bits);
                        ++mismatches;
                        auto seen = firstMismatch.load();
                        while (bits < seen && ! firstMismatch.compare_exchange_weak (seen, bits)) {}
                    }
            };
            for (std::uint32_t chunk; (chunk = nextChunk.fetch_add (1)) < kChunks;)
            {
                for (std::uint32_t i = 0; i < kChunk; ++i)
                {
                    const std::uint32_t bits = chunk * kChunk + i;
                    std::memcpy (&x[i], &bits, sizeof bits);
                }
                check();
                if (chunk % 7 == 0)
                {
                    for (auto& v : x)
                        v = -v;
                    check();
                }
            }
        };

        std::vector<std::thread> workers;
        const int threads = (int) std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
        for (int t = 0; t < threads; ++t)
            workers.emplace_back (work);
        for (auto& worker : workers)
            worker.join();

        EXPECT_EQ (mismatches.load(), 0) << nameOf (width) << " lanes, first at bits 0x" << std::hex
                                         << firstMismatch.load();
    }
}
} // namespace
