#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "stream/iptv_stream.h"
#include "ts_fixture.h"

namespace qualitytest {

using pkgtest::Packet;

constexpr std::uint16_t kPmtPid = 0x1000, kVideo = 0x100, kAudio = 0x101;

// What a clean stretch of the programme carries; each on by default, at the cadence below.
struct Cadence {
    bool pat = true;             // every 100 ms
    bool pmt = true;             // every 100 ms
    bool pcr = true;             // every 20 ms, on the video PID
    bool pts = true;             // every 40 ms, a video PES header with a PTS
    bool audio = true;           // every datagram
    double pcrShiftMs = 0;       // added to every PCR of the stretch
    bool discontinuity = false;  // the stretch's first PCR has the discontinuity_indicator set
};

// A stream object fed offline, datagram by datagram, with exact arrival times, and the packets
// of one programme (PMT 0x1000; video 0x100 carrying the PCR; audio 0x101), their continuity
// counters kept per PID.
class QualityFeed {
  public:
    static constexpr double kStepMs = 10;  // a datagram every 10 ms

    QualityFeed();

    Packet Pat();
    Packet Pmt(std::uint16_t pcrPid = kVideo,
               const std::vector<std::uint16_t>& streams = {kVideo, kAudio});
    // A video packet, with a PCR (27 MHz ticks) and the discontinuity_indicator, or starting a
    // PES packet with a PTS.
    Packet Video(std::optional<std::uint64_t> pcr = {}, bool discontinuity = false,
                 bool pts = false);
    Packet Audio();
    // The next counter of the packet's PID written into it.
    Packet Counted(Packet p);

    // One datagram arriving `ms` after the start.
    void Send(double ms, const std::vector<Packet>& packets);
    // The programme from `fromMs` up to `toMs`, a datagram every kStepMs; tables, PCR and PTS
    // at their cadence counted from the start of the test.
    void Clean(double fromMs, double toMs, Cadence c = {});
    // Ends the Media Delivery Index interval, `ms` long.
    void EndInterval(double ms);

    quality::Tr101290 Counts() const { return s.Quality().tr101290; }

    stream::IptvStream s;

  private:
    std::array<std::uint8_t, 8192> cc_{};
};

// Nanoseconds of the arrival clock at `ms` after the test's start.
quality::ArrivalTime At(double ms);

}  // namespace qualitytest
