#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quality/figures.h"

namespace probe {

// What the probe reports about one group at one moment.
struct Record {
    bool final = false;
    std::string group;  // "239.255.5.4:5504"
    std::string interface;
    double elapsedS = 0;
    std::uint8_t status = 0;
    bool carrier = false;
    std::uint64_t packets = 0;
    std::uint64_t errors = 0;
    double bitrateMbps = 0;
    std::optional<std::uint16_t> videoPid;
    std::uint64_t videoPackets = 0;
    std::uint64_t videoErrors = 0;
    double videoBitrateMbps = 0;
    std::uint64_t carrierLostS = 0;
    std::uint64_t kernelDrops = 0;
    std::optional<std::string> lastError;
    quality::Figures quality;  // ETSI TR 101 290 counts and Media Delivery Index
    // Final records only.
    std::optional<std::string> pat;
    std::optional<std::string> pmt;
    // Not printed: whether this or an earlier record of the group saw it analysing.
    bool reachedAnalysis = false;
};

// "ready", "joined", ... for a status code; "unknown" for a code the engine never sets.
std::string_view StatusName(std::uint8_t status);

}  // namespace probe
