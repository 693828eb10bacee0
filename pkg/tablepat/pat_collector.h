#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tablepat/pat_table.h"

namespace tablepat {

// Gathers the sections of a PAT by transport_stream_id, version_number and
// last_section_number, and puts the whole table in force once every section is there and the
// list of their CRC_32s differs from that of the table in force. Until then the table in
// force stays.
class PatCollector {
  public:
    // True when a section, read with DecodeSimple, is one of the table in force and no other
    // table is being gathered under its key: it changes nothing and needs no full decode.
    bool Known(const MpegTSPAT& head) const;
    // Takes a decoded section. Returns the new table when this section completes one that
    // differs from the table in force; that table is then in force. A section_number above
    // last_section_number is ignored.
    std::shared_ptr<const PatTable> Add(MpegTSPAT section);
    const std::shared_ptr<const PatTable>& Current() const { return current_; }
    // Forgets the table in force and every section gathered.
    void Reset();

  private:
    struct Key {
        std::uint16_t tsId;
        std::uint8_t version;
        std::uint8_t last;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const MpegTSPAT& section) {
        return {section.TsID, section.VerNum, section.LastSectNum};
    }

    std::shared_ptr<const PatTable> current_;
    std::optional<Key> gathering_;
    std::vector<std::optional<MpegTSPAT>> slots_;  // by section_number
    std::size_t filled_ = 0;
};

}  // namespace tablepat
