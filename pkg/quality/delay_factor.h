#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "quality/interval_clock.h"

namespace quality {

// The Delay Factor of RFC 4445 over one interval of datagram arrivals: how far the bytes
// received run ahead of, or behind, a steady drain at the interval's mean rate, in the time that
// rate needs to drain it: the buffer a receiver needs to absorb the network's jitter.
//
// With X(t) the bytes received by time t and R the mean rate, DF = (max - min of X(t) - R·t,
// just before and just after each arrival) / R. R is known only at the interval's end, so the
// arrivals are kept as the two convex hulls that hold every extreme for any R: the upper hull
// of the points just after each arrival, the lower hull of those just before. They are built as
// arrivals come, in time order, in fixed room; steady or jittery streams need a handful of
// vertices. Should a pathological pattern fill the room, the inner vertex nearest to the line
// between its neighbours is dropped, which keeps the hull convex and lowers the result by about
// that distance.
class DelayFactor {
  public:
    static constexpr std::size_t kMinDatagrams = 10;
    static constexpr std::size_t kHullRoom = 128;

    // A datagram of `bytes` bytes arrived at `t`, never before the one added last.
    void Add(Nanos t, std::size_t bytes);
    // Ends the interval and starts the next. `next` is the arrival of the next interval's first
    // datagram when it is known: R is then the interval's bytes over the time from its first
    // arrival to that one, so that each datagram's bytes are drained until the next arrives;
    // otherwise its bytes after the first over the time from its first to its last arrival. In
    // milliseconds; nothing for fewer than kMinDatagrams datagrams or no time between them.
    std::optional<double> Close(std::optional<Nanos> next);

  private:
    struct Point {
        double t;  // ns since the interval's first arrival
        double x;  // bytes
    };
    // A convex chain of points in time order: the upper (max) or lower (min) hull.
    class Hull {
      public:
        explicit Hull(bool upper) : upper_(upper) {}
        void Clear() { size_ = 0; }
        void Add(Point p);
        // The extreme of x - rate·t over the chain: its max for the upper hull, min for the lower.
        double Extreme(double rate) const;

      private:
        void thin();

        bool upper_;
        std::array<Point, kHullRoom> points_{};
        std::size_t size_ = 0;
    };

    std::size_t datagrams_ = 0;
    Nanos first_ = 0;
    Nanos last_ = 0;
    std::uint64_t firstBytes_ = 0;
    std::uint64_t bytes_ = 0;
    Hull after_{true};
    Hull before_{false};
};

}  // namespace quality
