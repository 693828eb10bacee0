#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace probe {

// Passes the engine's diagnostic lines of one group ("HeaderLenError", "TsDecodeError") on,
// prefixed with the group, at most one a second: a stream of broken datagrams must not flood
// the log. The lines left out are counted and reported in a line of their own. Line is called
// by the group's receive task only; the flushes may come from any thread.
class DiagLimiter {
  public:
    explicit DiagLimiter(std::string group, std::FILE* out = stderr);

    // One line from the engine, line feed included. Costs a clock reading and an atomic
    // addition when it is left out.
    void Line(const char* line);
    // Reports the lines left out once the second of the last line shown is over.
    void FlushDue();
    // Reports the lines left out now, for the end of the run.
    void Flush();

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kQuietSpan = std::chrono::seconds(1);

    static Clock::rep now() { return Clock::now().time_since_epoch().count(); }
    void reportLeftOut();

    const std::string prefix_;  // "239.1.1.1:5500: "
    std::FILE* out_;
    // Lines are left out until this moment of the steady clock, in its ticks.
    std::atomic<Clock::rep> quietUntil_{Clock::time_point::min().time_since_epoch().count()};
    std::atomic<std::uint64_t> leftOut_{0};
};

}  // namespace probe
