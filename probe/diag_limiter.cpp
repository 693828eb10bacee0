#include "diag_limiter.h"

#include <cinttypes>
#include <utility>

namespace probe {

DiagLimiter::DiagLimiter(std::string group, std::FILE* out)
    : prefix_(std::move(group) + ": "), out_(out) {}

void DiagLimiter::Line(const char* line) {
    const Clock::rep at = now();
    if (at < quietUntil_.load(std::memory_order_relaxed)) {
        leftOut_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Only this task writes the moment, so a plain store is enough.
    quietUntil_.store(at + kQuietSpan.count(), std::memory_order_relaxed);
    reportLeftOut();
    std::fprintf(out_, "%s%s", prefix_.c_str(), line);
}

void DiagLimiter::FlushDue() {
    if (now() >= quietUntil_.load(std::memory_order_relaxed)) reportLeftOut();
}

void DiagLimiter::Flush() { reportLeftOut(); }

void DiagLimiter::reportLeftOut() {
    // The exchange hands every count to exactly one report, whichever thread makes it.
    if (const std::uint64_t n = leftOut_.exchange(0, std::memory_order_relaxed)) {
        std::fprintf(out_, "%s%" PRIu64 " more diagnostic %s left out\n", prefix_.c_str(), n,
                     n == 1 ? "line" : "lines");
    }
}

}  // namespace probe
