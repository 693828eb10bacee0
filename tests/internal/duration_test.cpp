#include "utils/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;

struct Case {
    std::chrono::nanoseconds span;
    const char* text;
};

constexpr std::int64_t kSec = 1'000'000'000;

TEST(HumanizeDuration, FormsTruncationAndBoundaries) {
    const Case cases[] = {
        {0ns, "0s"},
        {59999ms, "59s"},
        {60s, "1m:0s"},
        {61500ms, "1m:1s"},
        {3599900ms, "59m:59s"},
        {3600s, "1h:0:0s"},
        {3725s, "1h:2:5s"},
        {86399s, "23h:59:59s"},
        {86400s, "1d:0h:0m:0s"},
        {90061s, "1d:1h:1m:1s"},
        {200000s, "2d:7h:33m:20s"},
        {1000000s, "11d:13h:46m:40s"},
        // One nanosecond below a boundary stays in the smaller form.
        {std::chrono::nanoseconds(60 * kSec - 1), "59s"},
        {std::chrono::nanoseconds(3600 * kSec - 1), "59m:59s"},
        {std::chrono::nanoseconds(86400 * kSec - 1), "23h:59:59s"},
        // Negative spans keep the seconds form, truncated toward zero.
        {-1500ms, "-1s"},
        {-500ms, "0s"},
        {-61s, "-61s"},
        {-100000s, "-100000s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::HumanizeDuration(c.span), c.text) << c.span.count() << " ns";
    }
}

// Past 2^53 ns a plain conversion to double rounds up into the next second; the split into
// whole seconds and a fraction must not.
TEST(HumanizeDuration, HugeSpanIsNotRoundedUp) {
    EXPECT_EQ(utils::HumanizeDuration(std::chrono::nanoseconds(10'000'000 * kSec - 1)),
              "115d:17h:46m:39s");
}

}  // namespace
