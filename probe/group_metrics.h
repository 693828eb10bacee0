#pragma once

#include <cstdint>
#include <string_view>

#include "stream/iptv_stream.h"
#include "video_totals.h"

namespace probe {

// A group's figures as the exporter publishes them: the engine's values now, with video
// counters that never go back.
struct GroupMetrics {
    std::string_view group;  // as records print it
    std::string_view interface;
    std::uint8_t status = 0;
    bool carrier = false;
    std::uint64_t packets = 0;
    std::uint64_t errors = 0;  // continuity errors of the watched streams
    double bitrateMbps = 0;
    VideoTotals::Sum video;       // every video stream the group has had
    double videoBitrateMbps = 0;  // every video stream listed now
    std::uint64_t carrierLostS = 0;
    std::uint64_t kernelDrops = 0;
    std::uint64_t rejectedDatagrams = 0;  // dropped by the length rule
    quality::Figures quality;             // taken whole, at one moment
};

// Reads the figures of a group's stream object, each value under its own lock for as long as
// a copy takes, and its video streams into `video`. Any thread may call it while the receive
// task runs. The names are left to the caller.
GroupMetrics ReadGroupMetrics(const stream::IptvStream& s, VideoTotals& video);

}  // namespace probe
