#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "stream/elem_stream.h"

namespace probe {

// The packets and continuity errors of every video stream a group has had, for counters that
// never go back while the probe runs. A PAT change re-creates the group's streams with fresh
// counts; the streams seen before are held until their last counts have been added here. A
// stream that comes and goes between two observations is not seen at all.
class VideoTotals {
  public:
    struct Sum {
        std::uint64_t packets = 0;
        std::uint64_t errors = 0;
    };

    // Takes in the streams listed now and returns the totals; any thread may call it. Never
    // below the totals it returned before.
    Sum Observe(const stream::ElemStreamSlice& streams);

  private:
    using Entry = std::shared_ptr<const stream::ElemStreamStruct>;

    std::mutex mu_;
    std::vector<Entry> listed_;  // the streams listed at the last observation
    Sum gone_;                   // last counts of the streams no longer listed
};

}  // namespace probe
