/*
 * Runs the TR 101 290 checks and the Media Delivery Index of one stream. Datagram moves the
 * arrival clock, closes an interval another task has ended and looks at the clocks; Packet in the
 * header handles continuity and hands watched PIDs to watched and takePcr; the section calls
 * restart table clocks and rebuild watch_ when the tables change. Each PID finds its entry in
 * watch_ through pids_[pid].watch, which rebuildWatch keeps in step. nextDue_ lets checkClocks run
 * only when some clock may count.
 */
#include "quality/stream_quality.h"

#include <algorithm>

#include "quality/timing_fields.h"

namespace quality {

namespace {

constexpr std::size_t kPids = 8192;
constexpr std::uint8_t kPatTableId = 0x00, kPmtTableId = 0x02;
// The largest PCR step that is no discontinuity: 100 ms of the 27 MHz clock.
constexpr std::int64_t kPcrJumpTicks = kPcrHz / 10;

}  // namespace

// All 8192 PID states are allocated here once; Reset only refills them.
StreamQuality::StreamQuality() : pids_(std::make_unique<PidState[]>(kPids)) { Reset(); }

void StreamQuality::Reset() {
    std::fill_n(pids_.get(), kPids, PidState{});
    watch_.clear();
    programmes_.Clear();
    now_ = 0;
    started_ = false;
    nextDue_ = kNever;
    // With the programmes cleared, Named yields PID 0 alone; started_ is false, so its clock is
    // not started yet.
    rebuildWatch();  // PID 0, its clock started by the first datagram
    counts_ = {};
    ended_.store(0, std::memory_order_relaxed);
    closed_ = 0;
    // Drops whatever the Delay Factor had gathered; the result is not wanted.
    delay_.Close(std::nullopt);
    lost_ = 0;
    dfMs_ = dfMaxMs_ = mlr_ = 0;
    publish();
}

void StreamQuality::Datagram(ArrivalTime arrival, std::size_t bytes) {
    // A stamp earlier than the datagram before, an unstamped 0 included, becomes now_.
    const Nanos t = std::max<Nanos>(arrival.time_since_epoch().count(), now_);
    // The interval is closed before this datagram is added, so its arrival ends the old interval's
    // rate and its bytes start the new one.
    if (ended_.load(std::memory_order_relaxed) != closed_) closeInterval(t);
    now_ = t;
    if (!started_) {
        started_ = true;
        start(watchOf(iptv::kPidPAT)->tables, kTableLimit);
    }
    // Strictly later: a clock counts only once more than its limit has passed, and nextDue_ is its
    // start plus the limit.
    if (now_ > nextDue_) checkClocks();
    delay_.Add(now_, bytes);
}

void StreamQuality::Idle() {
    if (ended_.load(std::memory_order_relaxed) == closed_) return;
    closeInterval(std::nullopt);
    publish();
}

bool StreamQuality::watched(Watched& w, std::span<const std::uint8_t, iptv::kPacketSize> packet,
                            const iptv::MpegTSHead& head) {
    const bool tables = w.roles & kTables;
    // Such a packet touches no clock or count here; the result still says whether it is a table
    // PID.
    if (head.TEI) return tables;
    // A scrambled table cannot be read; the engine does not take its sections either.
    if (tables && head.TSC != 0) bump(w.pid == iptv::kPidPAT ? counts_.pat : counts_.pmt);
    if (w.roles & kElementary) {
        w.packets.Start(now_);
        if (head.PUSI && head.Payload && head.TSC == 0 && CarriesPts(packet, head)) {
            // A running clock only moves its due time later, which checkClocks tolerates; the
            // first PTS must go through start so nextDue_ takes it in.
            if (w.pts.Running()) {
                w.pts.Start(now_);
            } else {
                start(w.pts, kPtsLimit);
            }
        }
    }
    if ((w.roles & kPcr) && head.AFC) takePcr(w, packet, head);
    return tables;
}

void StreamQuality::takePcr(Watched& w, std::span<const std::uint8_t, iptv::kPacketSize> packet,
                            const iptv::MpegTSHead& head) {
    const AdaptationFlags af = ReadAdaptation(packet, head);
    if (!af.pcr) return;
    if (w.havePcr) {
        const std::int64_t step = PcrStep(w.lastPcr, *af.pcr);
        // A step backwards or above 100 ms counts unless the adaptation field signals a
        // discontinuity.
        if (!af.discontinuity && (step < 0 || step > kPcrJumpTicks)) bump(counts_.pcrDiscontinuity);
        w.pcr.Start(now_);
    } else {
        start(w.pcr, kPcrLimit);
    }
    w.havePcr = true;
    w.lastPcr = *af.pcr;
}

void StreamQuality::PatSection(const psi::Section& section) {
    if (section.result == psi::SectionResult::CrcError) {
        bump(counts_.crc);
    } else if (section.result == psi::SectionResult::Good) {
        // A good section on PID 0 of another table counts pat_error and does not restart the PAT's
        // clock.
        if (section.tableId != kPatTableId) {
            bump(counts_.pat);
        } else {
            watchOf(iptv::kPidPAT)->tables.Start(now_);
        }
    }
}

void StreamQuality::TakePat(const tablepat::PatTable& pat) {
    programmes_.TakePat(pat);
    rebuildWatch();
}

void StreamQuality::PmtSection(std::uint16_t pid, const psi::Section& section) {
    if (section.result == psi::SectionResult::CrcError) {
        bump(counts_.crc);
        return;
    }
    if (section.result != psi::SectionResult::Good || section.tableId != kPmtTableId) return;
    Watched* w = watchOf(pid);
    // A PID the current PAT no longer names as a PMT PID is ignored.
    if (!w || !(w->roles & kTables)) return;
    w->tables.Start(now_);
    // Repeated sections restart the clock but are not parsed again.
    if (!section.repeated && programmes_.TakePmt(pid, section.bytes)) rebuildWatch();
}

void StreamQuality::start(IntervalClock& clock, Nanos limit) {
    clock.Start(now_);
    // nextDue_ only ever moves earlier here.
    nextDue_ = std::min(nextDue_, now_ + limit);
}

// Clocks restarted since the last look only moved their due times later, so nextDue_ was
// early, never late; it is made exact here.
void StreamQuality::checkClocks() {
    Nanos due = kNever;
    const auto check = [&](IntervalClock& clock, Nanos limit, std::uint64_t& count) {
        // Overdue counts each whole limit passed and moves the clock on, so a long silence counts
        // several times.
        if (const std::uint64_t passed = clock.Overdue(now_, limit)) {
            count += passed;
            changed_ = true;
        }
        due = std::min(due, clock.Due(limit));
    };
    for (Watched& w : watch_) {
        if (w.roles & kTables)
            check(w.tables, kTableLimit, w.pid == iptv::kPidPAT ? counts_.pat : counts_.pmt);
        if (w.roles & kElementary) {
            check(w.packets, pidTimeout_, counts_.pid);
            check(w.pts, kPtsLimit, counts_.pts);
        }
        if (w.roles & kPcr) check(w.pcr, kPcrLimit, counts_.pcrRepetition);
    }
    nextDue_ = due;
}

void StreamQuality::closeInterval(std::optional<Nanos> next) {
    const Nanos ended = ended_.load(std::memory_order_relaxed);
    // Every interval ended since the last close is taken as one.
    const Nanos length = ended - closed_;
    closed_ = ended;
    // When Close yields nothing, the last Delay Factor stands.
    if (const auto df = delay_.Close(next)) {
        dfMs_ = *df;
        dfMaxMs_ = std::max(dfMaxMs_, dfMs_);
    }
    // Packets lost per second: 27 lost over a length of 500,000,000 ns gives 54.
    mlr_ = length > 0 ? static_cast<double>(lost_) * 1e9 / static_cast<double>(length) : 0;
    lost_ = 0;
    changed_ = true;
}

void StreamQuality::rebuildWatch() {
    std::vector<Watched> next;
    for (const NamedPid& named : programmes_.Named()) {
        Watched w;
        // watchOf still reads the old watch_ here, whose indexes are replaced only below.
        if (const Watched* old = watchOf(named.pid)) w = *old;
        const std::uint8_t added = named.roles & ~w.roles;
        const std::uint8_t dropped = w.roles & ~named.roles;
        w.pid = named.pid;
        w.roles = named.roles;
        if (dropped & kTables) w.tables.Stop();
        if (dropped & kElementary) {
            w.packets.Stop();
            w.pts.Stop();
        }
        if (dropped & kPcr) {
            w.pcr.Stop();
            w.havePcr = false;
        }
        // The PAT's clock waits for the test's first datagram; a PMT's or a stream's starts when
        // the tables first name it.
        if ((added & kTables) && started_) start(w.tables, kTableLimit);
        if (added & kElementary) start(w.packets, pidTimeout_);
        next.push_back(w);
    }
    // Old indexes are cleared first, so a PID the tables stopped naming reads 0.
    for (const Watched& w : watch_) pids_[w.pid].watch = 0;
    watch_ = std::move(next);
    for (std::size_t i = 0; i < watch_.size(); ++i)
        pids_[watch_[i].pid].watch = static_cast<std::uint16_t>(i + 1);
}

StreamQuality::Watched* StreamQuality::watchOf(std::uint16_t pid) {
    const std::uint16_t at = pids_[pid & 0x1FFF].watch;
    return at == 0 ? nullptr : &watch_[at - 1];
}

void StreamQuality::publish() {
    published_.Store(Figures{counts_, dfMs_, dfMaxMs_, mlr_});
    changed_ = false;
}

}  // namespace quality
