/*
 * Renders a whole PAT section by section and compares two tables by their CRC_32 sequences.
 */
#include "tablepat/pat_table.h"

#include <algorithm>

namespace tablepat {

std::string PatTable::String() const {
    std::string out;
    for (const auto& section : Sections) out += section.String();
    return out;
}

bool PatTable::SameSections(const PatTable& other) const {
    // Tables with different section counts never match.
    return std::ranges::equal(Sections, other.Sections, {}, &MpegTSPAT::CRC32, &MpegTSPAT::CRC32);
}

}  // namespace tablepat
