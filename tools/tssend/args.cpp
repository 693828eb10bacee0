/*
 * Builds tssend's Settings from the command line with CLI11. Options bind directly to Config or
 * SendOptions fields, or to local values that need converting. After parsing, times are turned
 * into packet counts at the send bitrate, "A:B" texts are split into numbers, and finally the
 * generator and sender settings are both validated. Every return carries the settings; the error
 * holds the text to print.
 */
#include "args.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>

namespace tssend {
namespace {

using Seconds = std::chrono::duration<double>;

std::chrono::nanoseconds nanos(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(seconds));
}

// Reads "A:B" into two numbers; false when the text is not exactly that.
template <typename A, typename B>
bool parsePair(const std::string& text, A& a, B& b) {
    // Splits only at the first colon. Both sides must parse completely, so "10:5x", "10:" and
    // "1:2:3" fail. A '-' is refused for unsigned targets.
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const char* s = text.data();
    const char* end = s + text.size();
    const auto ra = std::from_chars(s, s + colon, a);
    const auto rb = std::from_chars(s + colon + 1, end, b);
    return ra.ec == std::errc() && ra.ptr == s + colon && rb.ec == std::errc() && rb.ptr == end;
}

}  // namespace

std::pair<Settings, iptv::Error> ParseArgs(const std::vector<std::string>& args) {
    Settings st;
    auto& f = st.gen.faults;
    // 100 ms matches the default spacing of the PAT and PMT repetitions.
    double duration = 0, psiMs = 100;
    std::vector<std::string> drops, badLengths, stopPat, stopPmt, pcrGaps, pcrJumps;
    std::string pause;
    double burstMs = 0;
    std::uint64_t changePat = 0;

    CLI::App app{
        "Sends a generated MPEG-2 transport stream to an IPv4 multicast group, with "
        "optional faults, and prints what a correct receiver must count.",
        args.empty() ? "tssend" : args[0]};
    app.add_option("--interface,-i", st.send.interface, "Interface the multicast leaves by")
        ->capture_default_str();
    app.add_option("--group,-g", st.send.group, "Group as address:port, e.g. 239.1.1.1:5500")
        ->required();
    app.add_option("--bitrate,-b", st.send.mbits, "Mbit/s (1 Mbit = 1048576 bits, 188 B/packet)")
        ->capture_default_str();
    app.add_option("--duration,-d", duration, "Seconds to send (pause included)");
    app.add_option("--packets,-n", st.gen.maxPackets, "Transport packets to send");
    app.add_option("--per-datagram", st.gen.perDatagram,
                   "Packets per datagram, 1..348 (above 7 needs jumbo frames off lo)")
        ->capture_default_str();
    app.add_option("--ttl", st.send.ttl, "Multicast TTL")->capture_default_str();
    app.add_option("--psi-interval", psiMs, "Milliseconds between PAT/PMT repetitions")
        ->capture_default_str();
    app.add_option("--drop-video", drops,
                   "N:K leave out K video packets from video packet N on (repeatable)");
    app.add_option("--duplicate-video", f.duplicateVideo, "Send video packet N twice (repeatable)");
    app.add_option("--discontinuity-video", f.discontinuityVideo,
                   "Jump the video counter at video packet N, discontinuity flag set (repeatable)");
    // The option is kept so that presence can be tested, since 0 is a valid packet number.
    auto* change = app.add_option("--change-pat", changePat,
                                  "From packet N on send a new PAT/PMT with new PIDs");
    app.add_option("--bad-length", badLengths,
                   "N:LEN insert a LEN-byte datagram before datagram N (repeatable)");
    app.add_option("--bad-sync", f.badSync, "Spoil the sync byte of packet N (repeatable)");
    app.add_flag("--audio-only", f.audioOnly, "The PMT lists audio only; no video is sent");
    app.add_flag("--long-pmt", st.gen.longPmt,
                 "The PMT carries CA and language descriptors over three packets");
    bool radioFirst = false;
    app.add_flag("--radio-first", radioFirst,
                 "Add a radio programme (PMT 0x300, audio 0x301) listed and sent before the TV "
                 "programme");
    app.add_option("--bad-crc-pat", f.badCrcPat,
                   "The N-th PAT (from 0) names a PMT PID never sent, CRC_32 stale (repeatable)");
    app.add_option("--bad-crc-pmt", f.badCrcPmt,
                   "The N-th PMT (from 0) has its video turned audio, CRC_32 stale (repeatable)");
    app.add_option("--reserved-afc-video", f.reservedAfcVideo,
                   "After video packet N send one with adaptation_field_control 00 (repeatable)");
    app.add_option("--pause", pause, "T:S stop sending for S seconds at second T");
    app.add_option("--stop-pat", stopPat,
                   "T:S leave the PAT out for S seconds from second T of the stream (repeatable)");
    app.add_option("--stop-pmt", stopPmt,
                   "T:S leave the PMT out for S seconds from second T of the stream (repeatable)");
    app.add_option("--tei-null", f.teiNull,
                   "Send null packet N (from 0) with transport_error_indicator set (repeatable)");
    app.add_option("--pcr-gap", pcrGaps,
                   "T:MS from second T of the stream on, the next PCR comes MS ms after the one "
                   "before (repeatable)");
    app.add_option("--pcr-jump", pcrJumps,
                   "T:MS from second T of the stream on, the PCR values step by MS ms (may be "
                   "negative), discontinuity_indicator not set (repeatable)");
    app.add_option("--burst", burstMs,
                   "MS send in bursts: every MS ms the next MS ms of the stream at once (same "
                   "mean rate)");

    // CLI11 parses a vector consumed from its back, so the arguments are reversed; the program
    // name then sits last and is popped.
    std::vector<std::string> rest(args.rbegin(), args.rend());
    if (!rest.empty()) rest.pop_back();  // the program name
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        st.helpShown = true;
        return {st, iptv::Error(app.help())};
    } catch (const CLI::ParseError& e) {
        return {st, iptv::Error(e.what())};
    }

    // duration is still 0 when --duration was not given.
    st.send.duration = nanos(duration);
    // The PCRs are stamped for the rate the stream is sent at.
    st.gen.pcrMbits = st.send.mbits;
    // The negated test also rejects NaN.
    if (!(psiMs > 0)) return {st, iptv::Error("--psi-interval must be positive")};
    // Floors at 3 packets; for example, 100 ms at 10 Mbit/s gives 697, while a very low bitrate
    // would give fewer than 3.
    st.gen.psiEvery = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(3, tsgen::PacketsIn(nanos(psiMs / 1000), st.send.mbits)));
    if (change->count() > 0) f.changePat = changePat;
    if (radioFirst) st.gen.radioFirst = tsgen::Radio{};
    for (const auto& d : drops) {
        tsgen::Faults::Drop drop;
        if (!parsePair(d, drop.first, drop.count))
            return {st, iptv::Error("--drop-video wants N:K, got " + d)};
        f.dropVideo.push_back(drop);
    }
    for (const auto& b : badLengths) {
        tsgen::Faults::BadLength bad;
        if (!parsePair(b, bad.before, bad.length))
            return {st, iptv::Error("--bad-length wants N:LEN, got " + b)};
        f.badLength.push_back(bad);
    }
    // Stream time to stream packets at the bitrate the PCRs are stamped for.
    const auto packets = [&](double seconds) {
        return tsgen::PacketsIn(nanos(seconds), st.send.mbits);
    };
    // `unit` scales S to seconds: 1 for seconds, 0.001 for the millisecond --pcr-gap. A span lasts
    // at least one packet, so 0.0001 s at 10 Mbit/s (0.7 packets) still gives 1.
    const auto spans = [&](const std::vector<std::string>& texts, double unit, const char* name,
                           std::vector<tsgen::Faults::Span>& out) -> iptv::Error {
        for (const auto& t : texts) {
            double at = 0, length = 0;
            if (!parsePair(t, at, length) || at < 0 || !(length > 0))
                return iptv::Error(std::string(name) + " wants T:S with T >= 0 and S > 0, got " +
                                   t);
            out.push_back({packets(at), std::max<std::uint64_t>(1, packets(length * unit))});
        }
        return {};
    };
    if (auto err = spans(stopPat, 1, "--stop-pat", f.stopPat)) return {st, err};
    if (auto err = spans(stopPmt, 1, "--stop-pmt", f.stopPmt)) return {st, err};
    if (auto err = spans(pcrGaps, 0.001, "--pcr-gap", f.pcrGap)) return {st, err};
    // The millisecond step is kept as given; it may be zero or negative.
    for (const auto& j : pcrJumps) {
        double at = 0, ms = 0;
        if (!parsePair(j, at, ms) || at < 0)
            return {st, iptv::Error("--pcr-jump wants T:MS with T >= 0, got " + j)};
        f.pcrJump.push_back({packets(at), ms});
    }
    if (burstMs < 0) return {st, iptv::Error("--burst must not be negative")};
    st.send.burst = nanos(burstMs / 1000);
    if (!pause.empty()) {
        double at = 0, length = 0;
        // The pause values are range-checked later by Validate(st.send).
        if (!parsePair(pause, at, length))
            return {st, iptv::Error("--pause wants T:S in seconds, got " + pause)};
        st.send.pause = tsgen::SendOptions::Pause{nanos(at), nanos(length)};
    }
    // A negative duration with a packet count passes here and is rejected by Validate(st.send).
    if (duration <= 0 && st.gen.maxPackets == 0)
        return {st, iptv::Error("give --duration or --packets")};
    // Generator settings are checked before the sender's, so their errors are reported first.
    if (auto err = tsgen::Validate(st.gen)) return {st, err};
    if (auto err = tsgen::Validate(st.send)) return {st, err};
    return {st, {}};
}

}  // namespace tssend
