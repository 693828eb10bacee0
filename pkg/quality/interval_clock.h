#pragma once

#include <cstdint>
#include <limits>

namespace quality {

// Nanoseconds of the arrival clock (CLOCK_REALTIME).
using Nanos = std::int64_t;
inline constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

// The time since something expected was last seen. Each whole limit that passes without it
// counts once, and the clock goes on from the end of that limit: a gap of exactly the limit
// counts nothing, a gap of 2.2 limits counts two.
class IntervalClock {
  public:
    void Start(Nanos now) {
        since_ = now;
        running_ = true;
    }
    void Stop() { running_ = false; }
    bool Running() const { return running_; }

    // The limits passed by `now`; the clock moves on by as many.
    std::uint64_t Overdue(Nanos now, Nanos limit) {
        if (!running_ || now - since_ <= limit) return 0;
        const Nanos passed = (now - since_ - 1) / limit;
        since_ += passed * limit;
        return static_cast<std::uint64_t>(passed);
    }
    // The latest moment that counts nothing yet.
    Nanos Due(Nanos limit) const { return running_ ? since_ + limit : kNever; }

  private:
    Nanos since_ = 0;
    bool running_ = false;
};

}  // namespace quality
