/*
 * Builds the transport packets of one programme and feeds them to an IptvStream started offline.
 * Each built packet takes the next continuity counter of its PID, Send joins packets into one
 * datagram stamped with an absolute arrival time, and Clean lays down a steady stream at fixed
 * cadences.
 */
#include "quality_feed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qualitytest {

namespace {

// True only when ms is an exact multiple of every; for example, Clean(510, 1000) first meets
// due(ms, 100) at 600.
bool due(double ms, double every) { return std::fmod(ms, every) == 0; }

}  // namespace

quality::ArrivalTime At(double ms) {
    // Some moment in 2024, as the kernel stamps arrivals.
    const auto start = std::chrono::sys_seconds(std::chrono::seconds(1'718'000'000));
    // 1.25 ms becomes 1'250'000 ns after the fixed start, and a negative ms gives a time before
    // it.
    return start + std::chrono::nanoseconds(std::llround(ms * 1e6));
}

QualityFeed::QualityFeed() {
    EXPECT_FALSE(s.Init("lo", "239.1.1.1:5500"));
    EXPECT_FALSE(s.StartOffline());
}

Packet QualityFeed::Pat() {
    // Only the first packet that Carry returns is kept.
    return Counted(pkgtest::Carry(0, {pkgtest::PatSection(1, {{0, 0x10}, {1, kPmtPid}})})[0]);
}

Packet QualityFeed::Pmt(std::uint16_t pcrPid, const std::vector<std::uint16_t>& streams) {
    std::vector<pkgtest::PmtStream> list;
    for (const std::uint16_t pid : streams) {
        list.push_back({static_cast<std::uint8_t>(pid == kAudio ? 0x03 : 0x1B), pid, {}});
    }
    return Counted(pkgtest::Carry(kPmtPid, {pkgtest::PmtSection(1, pcrPid, {}, list)})[0]);
}

Packet QualityFeed::Video(std::optional<std::uint64_t> pcr, bool discontinuity, bool pts) {
    Packet p = pkgtest::HeaderOnly(kVideo, pts, pcr || discontinuity ? 3 : 1, 0);
    std::size_t at = 4;
    if (pcr || discontinuity) {
        // Seven bytes, one for flags and six for the PCR, are written even when only the
        // discontinuity_indicator is set; the PCR bytes are then zero.
        p[4] = 7;
        p[5] = static_cast<std::uint8_t>((discontinuity ? 0x80 : 0) | (pcr ? 0x10 : 0));
        // For example, 27000 * 1021 = 27'567'000 ticks gives base 91'890 and extension 0.
        const std::uint64_t base = pcr.value_or(0) / 300, ext = pcr.value_or(0) % 300;
        p[6] = static_cast<std::uint8_t>(base >> 25);
        p[7] = static_cast<std::uint8_t>(base >> 17);
        p[8] = static_cast<std::uint8_t>(base >> 9);
        p[9] = static_cast<std::uint8_t>(base >> 1);
        p[10] = static_cast<std::uint8_t>((base & 1) << 7 | 0x7E | ext >> 8);
        p[11] = static_cast<std::uint8_t>(ext);
        at = 12;
    }
    if (pts) {
        // A video PES header with a PTS (its value is not looked at).
        const std::uint8_t header[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
        std::copy(std::begin(header), std::end(header), p.begin() + static_cast<long>(at));
    }
    return Counted(p);
}

Packet QualityFeed::Audio() { return Counted(pkgtest::HeaderOnly(kAudio, false, 1, 0)); }

Packet QualityFeed::Counted(Packet p) {
    const auto pid = static_cast<std::uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    // The counter goes into the low four bits of byte 3. A packet built and never sent leaves a
    // gap in its PID's continuity.
    p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | cc_[pid]);
    if (p[3] & 0x10) cc_[pid] = (cc_[pid] + 1) & 0x0F;  // only payload packets advance it
    return p;
}

void QualityFeed::Send(double ms, const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> datagram;
    for (const Packet& p : packets) datagram.insert(datagram.end(), p.begin(), p.end());
    s.doDatagram(datagram, At(ms));
}

void QualityFeed::Clean(double fromMs, double toMs, Cadence c) {
    for (double ms = fromMs; ms < toMs; ms += kStepMs) {
        std::vector<Packet> d;
        if (c.pat && due(ms, 100)) d.push_back(Pat());
        if (c.pmt && due(ms, 100)) d.push_back(Pmt());
        std::optional<std::uint64_t> pcr;
        // There are 27000 ticks per ms; for example, 1000 ms with pcrShiftMs 81 gives 27000 *
        // 1081.
        if (c.pcr && due(ms, 20)) pcr = std::llround((ms + c.pcrShiftMs) * 27000);
        const bool discontinuity = c.discontinuity && ms == fromMs;
        d.push_back(Video(pcr, discontinuity, c.pts && due(ms, 40)));
        if (c.audio) d.push_back(Audio());
        Send(ms, d);
    }
}

void QualityFeed::EndInterval(double ms) {
    s.EndQualityInterval(std::chrono::nanoseconds(std::llround(ms * 1e6)));
}

}  // namespace qualitytest
