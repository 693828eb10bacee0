/*
 * Keeps per-second statistics for each PID. Every record holds two 300-slot rings, one of packet
 * deltas and one of error deltas, which advance together under a shared mutex that Init creates.
 * Push turns the running totals it is given into deltas, and the series readers return the rings
 * oldest first in Mbit/s. A record that was never initialised has no mutex, so IsEmpty reports
 * true, Push does nothing and the series return ErrDeltaEmpty. StreamExStatStruct finds records by
 * PID with a linear search and forwards Push to the match.
 */
#include "streamstat/es_stat.h"

#include <mutex>

namespace streamstat {

const iptv::Error& ErrDeltaEmpty() {
    static const iptv::Error err("delta repository is empty");
    return err;
}

void EsExStatStruct::Init(std::uint16_t pid) {
    mut_ = std::make_unique<std::shared_mutex>();
    std::unique_lock lock(*mut_);
    isEmpty_ = true;
    PID_ = pid;
    initTimeSeries();
    maxPktDelta_ = 0;
}

// A full series of zero samples, one second apart, ending about a second ago.
void EsExStatStruct::initTimeSeries() {
    idxCur_ = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const auto t =
            Clock::now() + std::chrono::seconds(static_cast<long>(i) - static_cast<long>(kSlots));
        // Slot (i+1)%300 gets the time now-(300-i)s. So slot 0 (i=299) is the newest sample, one
        // second ago, and matches idxCur_ 0. Slot 1 holds the oldest, which the next Push
        // overwrites first.
        PktSecStat_[(i + 1) % kSlots] = {t, 0};
        ErrSecStat_[(i + 1) % kSlots] = {t, 0};
    }
    isEmpty_ = false;
}

bool EsExStatStruct::IsEmpty() const {
    if (!mut_) return true;
    std::shared_lock lock(*mut_);
    return isEmpty_;
}

std::uint16_t EsExStatStruct::PID() const {
    if (!mut_) return PID_;
    std::shared_lock lock(*mut_);
    return PID_;
}

void EsExStatStruct::Push(std::uint64_t pkt, std::uint64_t err, Clock::time_point t,
                          std::uint64_t source) {
    if (!mut_) return;
    std::unique_lock lock(*mut_);
    // Totals of a counter pair other than the one fed last time (a stream re-created after a
    // PAT change) started again from zero: that is their baseline, not the old readings.
    if (source != source_) {
        if (source_ != 0) PktPrev_ = ErrPrev_ = 0;
        source_ = source;
    }
    idxCur_ = (idxCur_ + 1) % kSlots;
    // The deltas use unsigned subtraction of the previous totals. For example, PktPrev_ 1000 and
    // pkt 1500 store 500. Right after Init, PktPrev_ is 0, so the first sample takes the whole
    // total.
    const auto pktDelta = static_cast<std::uint32_t>(pkt - PktPrev_);
    PktSecStat_[idxCur_] = {t, pktDelta};
    ErrSecStat_[idxCur_] = {t, static_cast<std::uint32_t>(err - ErrPrev_)};
    PktPrev_ = pkt;
    ErrPrev_ = err;
    if (pktDelta > maxPktDelta_) maxPktDelta_ = pktDelta;
}

std::pair<Clock::time_point, double> EsExStatStruct::GetCurBitrate() const {
    if (!mut_) return {PktSecStat_[idxCur_].Time, 0.0};
    std::shared_lock lock(*mut_);
    const PktSec& s = PktSecStat_[idxCur_];
    return {s.Time, s.PktDelta * kMbitPerPacket};
}

template <class ValueOf>
std::pair<Series, iptv::Error> EsExStatStruct::series(const std::array<PktSec, kSlots>& ring,
                                                      ValueOf valueOf) const {
    if (IsEmpty()) return {{}, ErrDeltaEmpty()};
    std::unique_lock lock(*mut_);
    Series out;
    out.Time.reserve(kSlots);
    out.Value.reserve(kSlots);
    for (std::size_t k = 0; k < kSlots; ++k) {
        // k=0 starts at the slot after the newest, which is the oldest. For example, idxCur_ 5
        // yields slots 6..299 and then 0..5.
        const std::size_t s = (idxCur_ + 1 + k) % kSlots;
        out.Time.push_back(ring[s].Time);
        out.Value.push_back(valueOf(s));
    }
    return {std::move(out), {}};
}

std::pair<Series, iptv::Error> EsExStatStruct::GetSeriesPktMB() const {
    return series(PktSecStat_,
                  [this](std::size_t s) { return PktSecStat_[s].PktDelta * kMbitPerPacket; });
}

// For each second with missing packets: how far that second's packet rate fell below the
// highest rate seen; seconds without missing packets show 0.
std::pair<Series, iptv::Error> EsExStatStruct::GetSeriesErrMB() const {
    return series(ErrSecStat_, [this](std::size_t s) {
        if (ErrSecStat_[s].PktDelta == 0) return 0.0;
        // maxPktDelta_ is at least every delta pushed since Init, so the difference does not go
        // negative. For example, a maximum of 1000 and 600 in a second with errors gives 400
        // packets, about 0.574 Mbit/s.
        return static_cast<std::uint32_t>(maxPktDelta_ - PktSecStat_[s].PktDelta) * kMbitPerPacket;
    });
}

std::uint16_t StreamExStatStruct::IdxPID(std::size_t i) const {
    // MPEG-TS PIDs are 13 bits, so 0xFFFF cannot be a real PID.
    if (i >= Es.size()) return 0xFFFF;
    return Es[i]->PID();
}

int StreamExStatStruct::PIDIdx(std::uint16_t pid) const {
    for (std::size_t i = 0; i < Es.size(); ++i) {
        if (Es[i]->PID() == pid) return static_cast<int>(i);
    }
    return -1;
}

bool StreamExStatStruct::IsPID(std::uint16_t pid) const { return PIDIdx(pid) >= 0; }

void StreamExStatStruct::DelPID(std::uint16_t pid) {
    // Only the first record with this PID is removed.
    if (const int i = PIDIdx(pid); i >= 0) Es.erase(Es.begin() + i);
}

void StreamExStatStruct::Push(std::uint16_t pid, std::uint64_t pkt, std::uint64_t err,
                              Clock::time_point t, std::uint64_t source) const {
    if (const int i = PIDIdx(pid); i >= 0)
        Es[static_cast<std::size_t>(i)]->Push(pkt, err, t, source);
}

}  // namespace streamstat
