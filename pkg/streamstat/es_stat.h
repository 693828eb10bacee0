#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "iptv/error.h"

namespace streamstat {

using Clock = std::chrono::system_clock;

inline constexpr std::size_t kSlots = 300;
// Mbit/s of one packet per second: 188 bytes of 8 bits, 1 Mbit = 1,048,576 bits.
inline constexpr double kMbitPerPacket = 188.0 * 8.0 * 0.0009765625 * 0.0009765625;

// The one error of the statistics: a series asked of a record that was never initialised.
const iptv::Error& ErrDeltaEmpty();

// One per-second sample: the count difference since the previous sample.
struct PktSec {
    Clock::time_point Time{};
    std::uint32_t PktDelta = 0;
};

// A series of the last 300 samples, oldest first, in Mbit/s.
struct Series {
    std::vector<Clock::time_point> Time;
    std::vector<double> Value;
};

// The per-second statistics of one PID: two rings of 300 samples that advance together.
class EsExStatStruct {
  public:
    void Init(std::uint16_t pid);
    bool IsEmpty() const;
    std::uint16_t PID() const;
    // Stores one sample from the current totals. `source` identifies the counter pair the totals
    // come from (0: not told); when it differs from the last one the totals start again from zero.
    void Push(std::uint64_t pkt, std::uint64_t err, Clock::time_point t, std::uint64_t source = 0);
    std::pair<Clock::time_point, double> GetCurBitrate() const;
    std::pair<Series, iptv::Error> GetSeriesPktMB() const;
    std::pair<Series, iptv::Error> GetSeriesErrMB() const;

  private:
    void initTimeSeries();
    template <class ValueOf>
    std::pair<Series, iptv::Error> series(const std::array<PktSec, kSlots>& ring,
                                          ValueOf valueOf) const;

    bool isEmpty_ = false;
    std::unique_ptr<std::shared_mutex> mut_;
    std::size_t idxCur_ = 0;
    std::uint16_t PID_ = 0;
    std::uint64_t PktPrev_ = 0;
    std::uint64_t ErrPrev_ = 0;
    std::uint64_t source_ = 0;
    std::uint32_t maxPktDelta_ = 0;
    std::array<PktSec, kSlots> PktSecStat_{};
    std::array<PktSec, kSlots> ErrSecStat_{};
};

// A list of per-PID statistics records; published whole, the records keep their own locks.
struct StreamExStatStruct {
    std::vector<std::shared_ptr<EsExStatStruct>> Es;

    std::uint16_t IdxPID(std::size_t i) const;  // 0xFFFF when there is no such record
    int PIDIdx(std::uint16_t pid) const;
    bool IsPID(std::uint16_t pid) const;
    void DelPID(std::uint16_t pid);
    void Push(std::uint16_t pid, std::uint64_t pkt, std::uint64_t err, Clock::time_point t,
              std::uint64_t source = 0) const;
    // The first record, or none.
    std::shared_ptr<EsExStatStruct> First() const { return Es.empty() ? nullptr : Es.front(); }
};

}  // namespace streamstat
