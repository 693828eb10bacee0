/*
 * Prints what was sent and what a receiver must count: a rate line, per-PID packet counts named by
 * pidName, each injected fault count, and the expected receiver tallies, all taken from the
 * generator's config and stats and the send result.
 */
#include "report.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace tssend {
namespace {

// Later matches overwrite earlier ones, so for a shared PID the main programme's name beats the
// changed programme's, and the radio names beat both. An unknown PID gets an empty name.
std::string pidName(const tsgen::Config& cfg, std::uint16_t pid) {
    if (pid == 0) return "PAT";
    if (pid == 0x1FFF) return "null";
    std::string name;
    auto add = [&](const tsgen::Programme& p, const char* suffix) {
        if (pid == p.pmtPid) name = std::string("PMT") + suffix;
        if (pid == p.videoPid) name = std::string("video") + suffix;
        if (pid == p.audioPid) name = std::string("audio") + suffix;
    };
    if (cfg.faults.changePat) add(cfg.changed, " (after PAT change)");
    add(cfg.programme, "");
    if (const auto& r = cfg.radioFirst) {
        if (pid == r->pmtPid) name = "PMT (radio)";
        if (pid == r->audioPid) name = "audio (radio)";
    }
    return name;
}

}  // namespace

void PrintReport(std::ostream& out, const tsgen::Config& cfg, const tsgen::Stats& st,
                 const tsgen::SendResult& res) {
    const double secs = std::chrono::duration<double>(res.elapsed).count();
    // The rate uses generated 188-byte packets, not sent bytes; for example, 6972 packets in 1 s
    // gives 6972 × 1504 / 1048576 ≈ 10.0 Mbit/s.
    const double mbits = secs > 0 ? double(st.packets) * 188 * 8 / 1048576.0 / secs : 0;
    // snprintf cuts off lines longer than the buffer.
    char line[160];
    std::snprintf(line, sizeof line,
                  "sent %llu datagrams, %llu bytes, %llu packets in %.3f s (%.2f Mbit/s)\n",
                  (unsigned long long)res.datagrams, (unsigned long long)res.bytes,
                  (unsigned long long)st.packets, secs, mbits);
    out << line;
    out << "packets by PID (good sync byte):\n";
    // The index is the PID; PIDs with no packets are left out.
    for (std::size_t pid = 0; pid < st.pidPackets.size(); ++pid) {
        if (st.pidPackets[pid] == 0) continue;
        std::snprintf(line, sizeof line, "  0x%04zx %-26s %llu\n", pid,
                      pidName(cfg, static_cast<std::uint16_t>(pid)).c_str(),
                      (unsigned long long)st.pidPackets[pid]);
        out << line;
    }
    const auto& f = st.faults;
    out << "faults injected: " << f.Total() << " (video drops " << f.drop << ", duplicates "
        << f.duplicate << ", discontinuities " << f.discontinuity << ", PAT changes " << f.patChange
        << ", bad-length datagrams " << f.badLength << ", bad sync bytes " << f.badSync
        << ", bad-CRC PATs " << f.badCrcPat << ", bad-CRC PMTs " << f.badCrcPmt
        << ", AFC 00 packets " << f.reservedAfc << ", repetitions without PAT " << f.stopPat
        << ", repetitions without PMT " << f.stopPmt << ", TEI packets " << f.tei << ", PCR gaps "
        << f.pcrGap << ", PCR jumps " << f.pcrJump << ")\n";
    out << "video packets: sent " << st.videoSent << ", dropped " << st.videoDropped << "\n";
    out << "a correct receiver counts: packets " << st.countedPackets << ", video packets "
        << st.videoCounted << ", missing video packets " << st.expectedMissing
        << ", rejected datagrams " << st.badLengthDatagrams << "\n";
    out << "a correct receiver counts whatever the timing: transport_error " << st.quality.transport
        << ", crc_error " << st.quality.crc << ", pcr_discontinuity_error "
        << st.quality.pcrDiscontinuity << "\n";
}

}  // namespace tssend
