#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace stream {

// A locked pair of counts: packets and errors. Copies share the lock.
class SCounter {
  public:
    SCounter() : mut_(std::make_shared<std::shared_mutex>()), generation_(nextGeneration()) {}

    void IncrPkt(std::uint64_t n) {
        std::unique_lock lock(*mut_);
        iPkt_ += n;
    }
    void IncrErr(std::uint64_t n) {
        std::unique_lock lock(*mut_);
        iPktErr_ += n;
    }
    std::uint64_t InfPkt() const {
        std::shared_lock lock(*mut_);
        return iPkt_;
    }
    std::uint64_t InfErr() const {
        std::shared_lock lock(*mut_);
        return iPktErr_;
    }
    // Runs f(packets, errors) under the writer lock, for updates that go with the counts.
    template <class F>
    decltype(auto) Update(F&& f) {
        std::unique_lock lock(*mut_);
        return f(iPkt_, iPktErr_);
    }
    // Runs f() under the reader lock, for reads that must agree with Update.
    template <class F>
    decltype(auto) Read(F&& f) const {
        std::shared_lock lock(*mut_);
        return f();
    }
    // Puts the counter into service: a fresh lock and zero counts.
    void Reset() {
        mut_ = std::make_shared<std::shared_mutex>();
        generation_ = nextGeneration();
        iPkt_ = iPktErr_ = 0;
    }
    // Identifies the counts being fed: copies share it, a reset or new counter gets one never
    // used before (an address could be reused once the old counter is gone).
    std::uint64_t Identity() const { return generation_; }

  private:
    static std::uint64_t nextGeneration() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::shared_ptr<std::shared_mutex> mut_;
    std::uint64_t generation_;
    std::uint64_t iPkt_ = 0;
    std::uint64_t iPktErr_ = 0;
};

// Stream status codes.
enum StatusCode : std::uint8_t {
    kStatusNeverInit = 0,
    kStatusReady = 1,
    kStatusJoined = 2,
    kStatusWaitPMT = 3,
    kStatusAnalysing = 4,
    kStatusCancelled = 252,
    kStatusFailed = 255,
};

// The stream status code and the stream-wide counters.
class StreamStatStruct {
  public:
    bool IsIpOk = false;  // reserved
    SCounter CountPkt;    // packets with a good header; continuity errors of all watched streams
    SCounter CarierLost;  // errors: read time-outs while analysing
    SCounter countVideo;  // reserved
    SCounter countAudio;  // reserved

    std::uint8_t Status() const {
        std::shared_lock lock(mut_);
        return state_;
    }
    // The same read without the lock, for the status's only writer (the receive task) on its
    // per-packet path; nothing can change the status under that task.
    std::uint8_t statusUnlocked() const { return state_; }
    void setStatus(std::uint8_t v) {
        std::unique_lock lock(mut_);
        state_ = v;
    }
    // Status 0, every count 0 and fresh counter locks.
    void Clear() {
        {
            std::unique_lock lock(mut_);
            state_ = kStatusNeverInit;
            timeStart_ = {};
        }
        IsIpOk = false;
        for (SCounter* c : {&CountPkt, &CarierLost, &countVideo, &countAudio}) c->Reset();
    }
    void SetTimeStart(std::chrono::system_clock::time_point t) {
        std::unique_lock lock(mut_);
        timeStart_ = t;
    }
    std::chrono::system_clock::time_point TimeStart() const {
        std::shared_lock lock(mut_);
        return timeStart_;
    }

  private:
    std::uint8_t state_ = kStatusNeverInit;
    mutable std::shared_mutex mut_;
    std::chrono::system_clock::time_point timeStart_{};
};

}  // namespace stream
