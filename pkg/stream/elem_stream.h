#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "iptv/continuity.h"
#include "iptv/error.h"
#include "stream/counters.h"

namespace stream {

// One watched elementary stream. Its continuity state changes under Pkt's lock.
struct ElemStreamStruct : iptv::ContinuityState {
    std::uint8_t EsType = 0;  // stream_type from the PMT
    std::uint16_t EsPID = 0;
    SCounter Pkt;  // packets and missing packets of this stream
};

// The locked list of watched elementary streams; entries are shared, not copied.
class ElemStreamSlice {
  public:
    void Init();
    // Appends es unless an entry with its PID is listed; an added entry's counter goes into
    // service.
    void Add(std::shared_ptr<ElemStreamStruct> es);
    // A snapshot of the entry with that PID, or "no pid".
    std::pair<std::optional<ElemStreamStruct>, iptv::Error> ESinfo(std::uint16_t pid) const;
    int IdxPID(std::uint16_t pid) const;
    std::uint16_t PIDIdx(int i) const;
    std::shared_ptr<ElemStreamStruct> ESIdx(int i) const;
    std::int64_t Count() const;

    // Lock-free lookups for the receive task, the list's only writer.
    int idxpid(std::uint16_t pid) const;
    ElemStreamStruct& entryUnlocked(int i) const { return *Data_[static_cast<std::size_t>(i)]; }

  private:
    std::vector<std::shared_ptr<ElemStreamStruct>> Data_;
    mutable std::shared_mutex mut_;
    std::int64_t Counts_ = 0;
};

}  // namespace stream
