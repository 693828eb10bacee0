#pragma once

#include <cstdint>

namespace quality {

// The counts of the ETSI TR 101 290 checks of the first priority (can the stream be decoded at
// all) and the second (are its tables whole, its clocks and timestamps sane).
struct Tr101290 {
    // First priority.
    std::uint64_t syncByte = 0;  // packets whose first byte is not 0x47
    std::uint64_t pat = 0;       // PAT missing for 0.5 s, wrong table_id on PID 0, PAT scrambled
    std::uint64_t cc = 0;        // continuity counter events on any PID
    std::uint64_t pmt = 0;       // a PMT missing for 0.5 s, a PMT packet scrambled
    std::uint64_t pid = 0;       // an elementary stream missing for the PID time-out
    // Second priority.
    std::uint64_t transport = 0;         // packets with transport_error_indicator set
    std::uint64_t crc = 0;               // PAT and PMT sections with a wrong CRC_32
    std::uint64_t pcrRepetition = 0;     // no PCR for 40 ms on a PCR PID
    std::uint64_t pcrDiscontinuity = 0;  // a PCR step backwards or above 100 ms, not signalled
    std::uint64_t pts = 0;               // no PTS for 700 ms on a PID that carries them

    std::uint64_t FirstPriority() const { return syncByte + pat + cc + pmt + pid; }
    std::uint64_t SecondPriority() const {
        return transport + crc + pcrRepetition + pcrDiscontinuity + pts;
    }
};

// One check: the name records and metrics give it, where its count is kept, its priority.
struct Check {
    const char* name;
    std::uint64_t Tr101290::*count;
    int priority;
};

// Every check in the standard's order.
inline constexpr Check kChecks[] = {
    {"sync_byte_error", &Tr101290::syncByte, 1},
    {"pat_error", &Tr101290::pat, 1},
    {"cc_error", &Tr101290::cc, 1},
    {"pmt_error", &Tr101290::pmt, 1},
    {"pid_error", &Tr101290::pid, 1},
    {"transport_error", &Tr101290::transport, 2},
    {"crc_error", &Tr101290::crc, 2},
    {"pcr_repetition_error", &Tr101290::pcrRepetition, 2},
    {"pcr_discontinuity_error", &Tr101290::pcrDiscontinuity, 2},
    {"pts_error", &Tr101290::pts, 2},
};

// What a stream's quality looks like at one moment: the counts since the test started and the
// Media Delivery Index (RFC 4445) of the last complete interval.
struct Figures {
    Tr101290 tr101290;
    double mdiDfMs = 0;     // Delay Factor: the buffer, in milliseconds, that absorbs the jitter
    double mdiDfMaxMs = 0;  // the largest Delay Factor of the test
    double mdiMlr = 0;      // Media Loss Rate: transport packets lost per second
};

}  // namespace quality
