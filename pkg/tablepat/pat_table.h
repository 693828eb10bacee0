#pragma once

#include <string>
#include <vector>

#include "tablepat/mpegts_pat.h"

namespace tablepat {

// A whole PAT: its sections in section_number order, one for most streams.
struct PatTable {
    std::vector<MpegTSPAT> Sections;

    // Every section's own text in turn.
    std::string String() const;
    // True when both hold the same sections, told by their CRC_32s.
    bool SameSections(const PatTable& other) const;
};

}  // namespace tablepat
