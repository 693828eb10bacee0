/*
 * Keeps the watched elementary streams as shared entries in a vector under a reader-writer lock.
 * Each lookup by PID goes through idxpid, a linear scan that takes no lock of its own, so the
 * locked methods call it while holding theirs. Init empties the list, and Add refuses a second
 * entry for a PID.
 */
#include "stream/elem_stream.h"

#include <mutex>

namespace stream {

void ElemStreamSlice::Init() {
    std::unique_lock lock(mut_);
    Data_.clear();
    Data_.reserve(2);
    Counts_ = 0;
}

void ElemStreamSlice::Add(std::shared_ptr<ElemStreamStruct> es) {
    std::unique_lock lock(mut_);
    // idxpid runs under the writer lock already taken here, because it locks nothing itself.
    if (idxpid(es->EsPID) >= 0) return;
    ++Counts_;
    // Reset gives the entry's counter a fresh lock, a new identity and zero counts.
    es->Pkt.Reset();
    Data_.push_back(std::move(es));
}

std::pair<std::optional<ElemStreamStruct>, iptv::Error> ElemStreamSlice::ESinfo(
    std::uint16_t pid) const {
    std::shared_lock lock(mut_);
    const int i = idxpid(pid);
    if (i < 0) {
        static const iptv::Error noPid("no pid");
        return {std::nullopt, noPid};
    }
    const ElemStreamStruct& e = *Data_[static_cast<std::size_t>(i)];
    // The continuity state changes under the entry's counter lock, together with the counts.
    return {e.Pkt.Read([&] { return ElemStreamStruct(e); }), {}};
}

int ElemStreamSlice::IdxPID(std::uint16_t pid) const {
    std::shared_lock lock(mut_);
    return idxpid(pid);
}

std::uint16_t ElemStreamSlice::PIDIdx(int i) const {
    std::shared_lock lock(mut_);
    // An index out of range yields 0xFFFF, which lies above every 13-bit PID.
    if (i < 0 || static_cast<std::size_t>(i) >= Data_.size()) return 0xFFFF;
    return Data_[static_cast<std::size_t>(i)]->EsPID;
}

std::shared_ptr<ElemStreamStruct> ElemStreamSlice::ESIdx(int i) const {
    std::shared_lock lock(mut_);
    if (i < 0 || static_cast<std::size_t>(i) >= Data_.size()) return nullptr;
    return Data_[static_cast<std::size_t>(i)];
}

std::int64_t ElemStreamSlice::Count() const {
    std::shared_lock lock(mut_);
    return Counts_;
}

// The first match wins and -1 means none; Add keeps PIDs unique, so at most one entry can match.
int ElemStreamSlice::idxpid(std::uint16_t pid) const {
    for (std::size_t i = 0; i < Data_.size(); ++i) {
        if (Data_[i]->EsPID == pid) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace stream
