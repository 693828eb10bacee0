// The 64-bit drop total kept from the kernel's 32-bit count, read in any order but never
// 2^31 drops apart.
#include "streamfunc/kernel_drops.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A late reading is one behind the latest count. For example, 0xFFFFFFFF after 0x10 is 0x11 behind
// and is skipped, while 0x11 adds 1. The step 0xFFFFFFF0 to 0x10 adds 0x20 across the wrap.
TEST(KernelDropCount, FollowsTheKernelCountAcrossItsWrapAndIgnoresLateReadings) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> readings;
        std::uint64_t total;
    } cases[] = {
        {"none", {}, 0},
        {"growing", {0, 3, 3, 10}, 10},
        {"a late, older reading", {10, 7, 12}, 12},
        {"across the wrap", {0x7FFFFFF0u, 0xC0000000u, 0xFFFFFFF0u, 0x10}, 0x100000010ull},
        {"late reading from before the wrap",
         {0x7FFFFFF0u, 0xC0000000u, 0xFFFFFFF0u, 0x10, 0xFFFFFFFFu, 0x11},
         0x100000011ull},
    };
    for (const auto& c : cases) {
        streamfunc::KernelDropCount drops;
        for (auto r : c.readings) drops.Observe(r);
        EXPECT_EQ(drops.Read(), c.total) << c.name;
    }
    // Reset clears the total gathered so far.
    streamfunc::KernelDropCount drops;
    drops.Observe(5);
    drops.Reset();
    EXPECT_EQ(drops.Read(), 0u);
}

}  // namespace
