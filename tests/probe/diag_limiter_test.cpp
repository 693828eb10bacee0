#include "diag_limiter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// What the limiter wrote so far.
std::string written(std::FILE* f) {
    std::fflush(f);
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

// One line shown per second; the lines left out are reported once that second is over, or at
// the end, even when no further line comes.
TEST(DiagLimiter, ShowsOneLineASecondAndCountsTheRest) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    probe::DiagLimiter limiter("239.1.1.1:5500", out);
    for (int i = 0; i < 5; ++i) limiter.Line("HeaderLenError\n");
    limiter.Line("TsDecodeError\n");
    limiter.FlushDue();  // the second is not over
    EXPECT_EQ(written(out), "239.1.1.1:5500: HeaderLenError\n");

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    limiter.FlushDue();
    limiter.FlushDue();
    EXPECT_EQ(written(out),
              "239.1.1.1:5500: HeaderLenError\n"
              "239.1.1.1:5500: 5 more diagnostic lines left out\n");

    limiter.Line("TsDecodeError\n");
    limiter.Line("HeaderLenError\n");
    limiter.Flush();
    limiter.Flush();
    EXPECT_EQ(written(out),
              "239.1.1.1:5500: HeaderLenError\n"
              "239.1.1.1:5500: 5 more diagnostic lines left out\n"
              "239.1.1.1:5500: TsDecodeError\n"
              "239.1.1.1:5500: 1 more diagnostic line left out\n");
    std::fclose(out);
}

}  // namespace
