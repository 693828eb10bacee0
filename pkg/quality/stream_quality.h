#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "iptv/continuity.h"
#include "iptv/mpegts_head.h"
#include "iptv/seq_published.h"
#include "psi/section_assembler.h"
#include "quality/delay_factor.h"
#include "quality/figures.h"
#include "quality/interval_clock.h"
#include "quality/programmes.h"
#include "tablepat/pat_table.h"

namespace quality {

// When the kernel received a datagram: CLOCK_REALTIME in nanoseconds; 0 when not known.
using ArrivalTime = std::chrono::sys_time<std::chrono::nanoseconds>;

inline constexpr Nanos kTableLimit = 500'000'000;  // PAT and PMT: 0.5 s
inline constexpr Nanos kPcrLimit = 40'000'000;     // 40 ms
inline constexpr Nanos kPtsLimit = 700'000'000;    // 700 ms
inline constexpr Nanos kPcrJumpLimit = 100'000'000;
inline constexpr Nanos kDefaultPidTimeout = 5'000'000'000;

// The ETSI TR 101 290 checks of the first and second priority over every PID of one stream,
// and its Media Delivery Index (RFC 4445). The receive task feeds it every datagram the length
// rule lets through, every packet of it and every PAT and PMT section; it is the only writer.
// The figures are published whole after each datagram that changed them, for any task to read.
//
// Clocks run on arrival times and are looked at when a datagram arrives, before its packets:
// silence counts only once the stream comes back. Arrival times never go back: a datagram
// stamped earlier than the one before, or not stamped, is taken to arrive with it.
//
// Memory: six bytes of continuity state per PID (48 KiB, allocated once with the object), the
// hulls of the Delay Factor (4 KiB), and a small entry per PID the tables name, rebuilt only
// when they change. Nothing is allocated per packet or datagram.
class StreamQuality {
  public:
    StreamQuality();

    // The time without a packet after which an elementary stream counts a pid_error. Set it
    // while no test runs.
    void SetPidTimeout(std::chrono::nanoseconds timeout) { pidTimeout_ = timeout.count(); }
    // Any task: the current Media Delivery Index interval ended after `measured`. The receive
    // task closes it before it takes the next datagram.
    void EndInterval(std::chrono::nanoseconds measured) {
        ended_.fetch_add(measured.count(), std::memory_order_relaxed);
    }
    // Any task: the figures as they stood after some recent datagram.
    Figures Snapshot() const { return published_.Load(); }

    // The receive task, or the task that feeds a stream offline, from here on.
    // Forgets everything of the last test. No other task may end an interval meanwhile.
    void Reset();
    // A datagram of `bytes` passed the length rule.
    void Datagram(ArrivalTime arrival, std::size_t bytes);
    // Nothing arrived for a while: an interval that has ended is closed without a next arrival.
    void Idle();
    void SyncByteError() { bump(counts_.syncByte); }
    // A packet of the datagram, its header decoded. True for a packet of PID 0 or of a PMT PID
    // of the current PAT, whose sections are to be handed in.
    bool Packet(std::span<const std::uint8_t, iptv::kPacketSize> packet,
                const iptv::MpegTSHead& head) {
        PidState& state = pids_[head.PID];
        if (head.TEI) {
            // Not even its PID can be trusted: it counts, and takes part in nothing else.
            bump(counts_.transport);
        } else if (head.PID != iptv::kPidNull) {
            const bool discontinuity = head.AFC && packet[4] > 0 && (packet[5] & 0x80);
            const iptv::ContinuityStep step =
                state.continuity.Next(head.Counter, head.Payload, discontinuity, !state.seen);
            state.seen = true;
            if (step.Error()) {
                bump(counts_.cc);
                lost_ += step.missing;
            }
        }
        return state.watch != 0 && watched(watch_[state.watch - 1], packet, head);
    }
    // A section of PID 0 as the engine's assembler hands it out.
    void PatSection(const psi::Section& section);
    // The PAT in force changed to `pat`.
    void TakePat(const tablepat::PatTable& pat);
    // A section of a PMT PID of the current PAT.
    void PmtSection(std::uint16_t pid, const psi::Section& section);
    // The datagram's packets are done: publishes the figures if they changed.
    void EndDatagram() {
        if (changed_) publish();
    }

  private:
    struct PidState {
        iptv::ContinuityState continuity;
        bool seen = false;
        std::uint16_t watch = 0;  // 1 + index into watch_; 0: the tables name it not
    };
    // A PID the tables name, with the clocks of its roles.
    struct Watched {
        std::uint16_t pid = 0;
        std::uint8_t roles = 0;
        bool havePcr = false;
        std::uint64_t lastPcr = 0;
        IntervalClock tables;   // PAT or PMT sections
        IntervalClock packets;  // any packet of an elementary stream
        IntervalClock pcr;      // from the first PCR on
        IntervalClock pts;      // from the first PTS on
    };

    void bump(std::uint64_t& count) {
        ++count;
        changed_ = true;
    }
    bool watched(Watched& w, std::span<const std::uint8_t, iptv::kPacketSize> packet,
                 const iptv::MpegTSHead& head);
    void takePcr(Watched& w, std::span<const std::uint8_t, iptv::kPacketSize> packet,
                 const iptv::MpegTSHead& head);
    void start(IntervalClock& clock, Nanos limit);
    void checkClocks();
    void closeInterval(std::optional<Nanos> next);
    // Makes watch_ hold what the tables name now; the clocks of roles a PID keeps go on.
    void rebuildWatch();
    Watched* watchOf(std::uint16_t pid);
    void publish();

    Nanos pidTimeout_ = kDefaultPidTimeout;
    std::unique_ptr<PidState[]> pids_;
    std::vector<Watched> watch_;
    Programmes programmes_;
    Nanos now_ = 0;           // arrival of the datagram being handled
    bool started_ = false;    // a datagram has arrived in this test
    Nanos nextDue_ = kNever;  // no clock counts before this moment
    Tr101290 counts_;
    bool changed_ = false;

    // Media Delivery Index.
    std::atomic<Nanos> ended_{0};  // the lengths of the intervals ended so far, added up
    Nanos closed_ = 0;             // the same of the intervals closed so far
    DelayFactor delay_;
    std::uint64_t lost_ = 0;  // packets lost in the current interval
    double dfMs_ = 0, dfMaxMs_ = 0, mlr_ = 0;

    iptv::SeqPublished<Figures> published_;
};

}  // namespace quality
