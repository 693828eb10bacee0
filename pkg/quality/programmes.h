#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tablepat/pat_table.h"

namespace quality {

// What the tables expect of a PID.
enum Role : std::uint8_t {
    kTables = 1,      // PID 0 with the PAT, or a PMT PID of the current PAT
    kElementary = 2,  // an elementary stream of a current PMT
    kPcr = 4,         // the PCR PID of a current PMT
};

struct NamedPid {
    std::uint16_t pid;
    std::uint8_t roles;
};

// The programmes of the current PAT with each one's latest good PMT: which PIDs the tables
// name, and for what. Changes only with the tables; the packet path does not look at it.
class Programmes {
  public:
    void Clear() { list_.clear(); }
    // Takes the programmes of a new PAT; a programme it keeps (same number on the same PMT PID)
    // keeps its PMT.
    void TakePat(const tablepat::PatTable& pat);
    // Takes a good PMT section of a PMT PID; true when what its programme names changes.
    bool TakePmt(std::uint16_t pid, std::span<const std::uint8_t> section);
    // Every PID named, PID 0 first, each once with all its roles.
    std::vector<NamedPid> Named() const;

  private:
    struct Programme {
        std::uint16_t number = 0;
        std::uint16_t pmtPid = 0;
        bool havePmt = false;
        std::uint32_t crc = 0;  // the CRC_32 of its PMT section
        std::uint16_t pcrPid = 0;
        std::vector<std::uint16_t> streams;
    };
    std::vector<Programme> list_;
};

}  // namespace quality
