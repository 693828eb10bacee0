#include "tsgen/generator.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "iptv/crc32.h"

namespace tsgen {
namespace {

constexpr std::uint8_t kSync = 0x47;
constexpr std::uint16_t kPidNull = 0x1FFF;
constexpr std::uint8_t kAfcPayload = 0x10;  // adaptation_field_control 01
constexpr std::uint8_t kAfcBoth = 0x30;     // 11: adaptation field, then payload
// A video PES starts every this many video packets, carrying the PCR.
constexpr std::uint64_t kVideoPesEvery = 64;

// The repeating order of elementary packets: mostly video, some audio, one null packet.
enum class Kind : std::uint8_t { Video, Audio, Null };
constexpr Kind V = Kind::Video, A = Kind::Audio, N = Kind::Null;
constexpr std::array<Kind, 16> kMix{V, V, V, V, A, V, V, V, V, V, V, N, V, V, A, V};

void putHeader(std::uint8_t* p, bool pusi, std::uint16_t pid, std::uint8_t afc, std::uint8_t cc) {
    p[0] = kSync;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>(afc | (cc & 0x0F));
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// A packet holding one whole section after a zero pointer field, stuffed with 0xFF.
// `body` is everything between section_length and the CRC_32.
std::array<std::uint8_t, kPacketSize> sectionPacket(std::uint16_t pid, std::uint8_t tableId,
                                                    std::span<const std::uint8_t> body) {
    std::array<std::uint8_t, kPacketSize> pkt;
    pkt.fill(0xFF);
    putHeader(pkt.data(), true, pid, kAfcPayload, 0);
    pkt[4] = 0;  // pointer field
    std::uint8_t* s = pkt.data() + 5;
    const auto length = static_cast<std::uint16_t>(body.size() + 4);
    s[0] = tableId;
    put16(s + 1, static_cast<std::uint16_t>(0xB000 | length));  // syntax 1, reserved bits
    std::memcpy(s + 3, body.data(), body.size());
    const std::size_t crcAt = 3 + body.size();
    const std::uint32_t crc = iptv::Crc32Mpeg2({s, crcAt});
    for (int i = 0; i < 4; ++i) s[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return pkt;
}

std::uint8_t versionByte(const Programme& p) {
    return static_cast<std::uint8_t>(0xC1 | ((p.version & 0x1F) << 1));  // current_next 1
}

std::array<std::uint8_t, kPacketSize> patPacket(const Programme& p) {
    std::array<std::uint8_t, 9> body{};
    put16(&body[0], p.tsId);
    body[2] = versionByte(p);
    body[3] = 0;  // section_number
    body[4] = 0;  // last_section_number
    put16(&body[5], p.programNumber);
    put16(&body[7], static_cast<std::uint16_t>(0xE000 | p.pmtPid));
    return sectionPacket(0, 0x00, body);
}

std::array<std::uint8_t, kPacketSize> pmtPacket(const Programme& p, bool audioOnly) {
    std::array<std::uint8_t, 19> body{};
    put16(&body[0], p.programNumber);
    body[2] = versionByte(p);
    const std::uint16_t pcrPid = audioOnly ? p.audioPid : p.videoPid;
    put16(&body[5], static_cast<std::uint16_t>(0xE000 | pcrPid));
    put16(&body[7], 0xF000);  // no programme descriptors
    std::size_t n = 9;
    auto entry = [&](std::uint8_t type, std::uint16_t pid) {
        body[n] = type;
        put16(&body[n + 1], static_cast<std::uint16_t>(0xE000 | pid));
        put16(&body[n + 3], 0xF000);
        n += 5;
    };
    if (!audioOnly) entry(p.videoType, p.videoPid);
    entry(p.audioType, p.audioPid);
    return sectionPacket(p.pmtPid, 0x02, std::span(body).first(n));
}

// True when the sorted list holds n; entries below n are passed over for good.
bool hit(const std::vector<std::uint64_t>& list, std::size_t& idx, std::uint64_t n) {
    while (idx < list.size() && list[idx] < n) ++idx;
    if (idx < list.size() && list[idx] == n) {
        ++idx;
        return true;
    }
    return false;
}

bool validPid(std::uint16_t pid) { return pid >= 0x10 && pid < kPidNull; }

iptv::Error checkProgramme(const Programme& p, const char* which) {
    const std::string name(which);
    if (!validPid(p.pmtPid) || !validPid(p.videoPid) || !validPid(p.audioPid))
        return iptv::Error(name + " PIDs must lie in 0x0010..0x1FFE");
    if (p.pmtPid == p.videoPid || p.pmtPid == p.audioPid || p.videoPid == p.audioPid)
        return iptv::Error(name + " PIDs must differ");
    if (p.programNumber == 0) return iptv::Error(name + " programme number must not be 0");
    if (p.version > 31) return iptv::Error(name + " version must be 0..31");
    return {};
}

}  // namespace

iptv::Error Validate(const Config& cfg) {
    if (cfg.perDatagram < 1 || cfg.perDatagram > kMaxPerDatagram)
        return iptv::Error("packets per datagram must be 1..10");
    if (cfg.psiEvery < 3) return iptv::Error("PAT/PMT interval must be at least 3 packets");
    if (!(cfg.pcrMbits > 0)) return iptv::Error("PCR bitrate must be positive");
    if (auto err = checkProgramme(cfg.programme, "programme")) return err;
    if (cfg.faults.changePat) {
        if (auto err = checkProgramme(cfg.changed, "changed programme")) return err;
        if (cfg.changed.version == cfg.programme.version)
            return iptv::Error("changed programme needs another version");
    }
    for (const auto& d : cfg.faults.dropVideo)
        if (d.count == 0) return iptv::Error("a video drop needs at least one packet");
    for (const auto& b : cfg.faults.badLength)
        if (b.length > kMaxDatagram || (b.length > 0 && b.length % kPacketSize == 0))
            return iptv::Error("bad length must be 0..2048 and not a multiple of 188");
    return {};
}

Generator::Generator(Config cfg) : cfg_(std::move(cfg)) {
    auto& f = cfg_.faults;
    std::ranges::sort(f.duplicateVideo);
    std::ranges::sort(f.discontinuityVideo);
    std::ranges::sort(f.badSync);
    std::ranges::sort(f.dropVideo, {}, &Faults::Drop::first);
    std::ranges::stable_sort(f.badLength, {}, &Faults::BadLength::before);
    pat_ = {patPacket(cfg_.programme), patPacket(cfg_.changed)};
    pmt_ = {pmtPacket(cfg_.programme, f.audioOnly), pmtPacket(cfg_.changed, f.audioOnly)};
    sincePsi_ = cfg_.psiEvery;  // the stream opens with PAT and PMT
}

std::optional<std::size_t> Generator::Next(std::span<std::uint8_t, kMaxDatagram> out) {
    const auto& bad = cfg_.faults.badLength;
    if (badLenIdx_ < bad.size() && bad[badLenIdx_].before <= regular_) {
        // Null-packet bytes, so that a receiver which wrongly took them would count them.
        const std::uint32_t len = bad[badLenIdx_++].length;
        for (std::size_t i = 0; i < len; i += kPacketSize) {
            std::array<std::uint8_t, kPacketSize> null;
            null.fill(0xFF);
            putHeader(null.data(), false, kPidNull, kAfcPayload, 0);
            std::memcpy(out.data() + i, null.data(), std::min<std::size_t>(kPacketSize, len - i));
        }
        ++stats_.datagrams;
        ++stats_.badLengthDatagrams;
        ++stats_.faults.badLength;
        stats_.bytes += len;
        return len;
    }
    std::uint64_t n = static_cast<std::uint64_t>(cfg_.perDatagram);
    if (cfg_.maxPackets != 0)
        n = std::min(n, cfg_.maxPackets - std::min(cfg_.maxPackets, streamPkt_));
    if (n == 0) return std::nullopt;
    for (std::uint64_t i = 0; i < n; ++i) writePacket(out.data() + i * kPacketSize);
    ++regular_;
    ++stats_.datagrams;
    stats_.bytes += n * kPacketSize;
    return n * kPacketSize;
}

void Generator::writePacket(std::uint8_t* p) {
    if (cfg_.faults.changePat && !changed_ && streamPkt_ >= *cfg_.faults.changePat) {
        changed_ = true;
        ++stats_.faults.patChange;
        sincePsi_ = cfg_.psiEvery;  // announce the change at once
    }
    if (repeatVideo_) {
        repeatVideo_ = false;
        std::memcpy(p, lastVideo_.data(), kPacketSize);
        ++stats_.videoSent;
    } else if (psiLeft_ > 0 || sincePsi_ >= cfg_.psiEvery) {
        if (psiLeft_ == 0) {
            psiLeft_ = 2;
            sincePsi_ = 0;
        }
        auto& src = (psiLeft_-- == 2 ? pat_ : pmt_)[changed_ ? 1 : 0];
        std::memcpy(p, src.data(), kPacketSize);
        const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        p[3] = static_cast<std::uint8_t>(kAfcPayload | cc_[pid]);
        cc_[pid] = (cc_[pid] + 1) & 0x0F;
    } else {
        writeContent(p);
    }
    ++sincePsi_;
    if (hit(cfg_.faults.badSync, syncIdx_, streamPkt_)) {
        p[0] = 0x00;
        ++stats_.faults.badSync;
    }
    ++streamPkt_;
    account(p);
}

void Generator::writeContent(std::uint8_t* p) {
    Kind kind = kMix[mixPos_++ % kMix.size()];
    if (kind == Kind::Video && cfg_.faults.audioOnly) kind = Kind::Audio;
    switch (kind) {
        case Kind::Video:
            writeVideo(p);
            break;
        case Kind::Audio:
            writeAudio(p);
            break;
        case Kind::Null:
            std::memset(p, 0xFF, kPacketSize);
            putHeader(p, false, kPidNull, kAfcPayload, 0);
            break;
    }
}

void Generator::writeVideo(std::uint8_t* p) {
    const auto& f = cfg_.faults;
    const std::uint16_t pid = programme().videoPid;
    for (;;) {
        const std::uint64_t num = videoNum_++;
        const bool pes = num % kVideoPesEvery == 0;
        const bool disc = hit(f.discontinuityVideo, discIdx_, num);
        std::uint8_t& cc = cc_[pid];
        if (disc) {
            cc = (cc + kDiscontinuityJump - 1) & 0x0F;
            ++stats_.faults.discontinuity;
        }
        std::size_t at = 4;
        if (pes || disc) {
            // Adaptation field: flags, then the PCR at the start of a PES.
            const std::uint8_t len = pes ? 7 : 1;
            p[4] = len;
            p[5] = static_cast<std::uint8_t>((disc ? 0x80 : 0) | (pes ? 0x50 : 0));
            if (pes) {
                const double seconds =
                    double(streamPkt_) * kPacketSize * 8 / (cfg_.pcrMbits * 1048576.0);
                const auto pcr = static_cast<std::uint64_t>(seconds * 27e6);
                const std::uint64_t base = (pcr / 300) & ((1ULL << 33) - 1), ext = pcr % 300;
                p[6] = static_cast<std::uint8_t>(base >> 25);
                p[7] = static_cast<std::uint8_t>(base >> 17);
                p[8] = static_cast<std::uint8_t>(base >> 9);
                p[9] = static_cast<std::uint8_t>(base >> 1);
                p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
                p[11] = static_cast<std::uint8_t>(ext);
            }
            at = 5 + len;
        }
        putHeader(p, pes, pid, at > 4 ? kAfcBoth : kAfcPayload, cc);
        cc = (cc + 1) & 0x0F;
        std::memset(p + at, 0xA5, kPacketSize - at);
        if (pes) {
            // PES header of a video stream with unbounded length, no PTS; then an access unit
            // delimiter.
            static constexpr std::uint8_t kPesStart[] = {0x00, 0x00, 0x01, 0xE0, 0x00,
                                                         0x00, 0x80, 0x00, 0x00, 0x00,
                                                         0x00, 0x00, 0x01, 0x09, 0xF0};
            std::memcpy(p + at, kPesStart, sizeof kPesStart);
        }
        // A drop hides the packet just made; its counter value is lost with it.
        const auto& drops = f.dropVideo;
        while (dropIdx_ < drops.size() && drops[dropIdx_].first + drops[dropIdx_].count <= num)
            ++dropIdx_;
        if (dropIdx_ < drops.size() && drops[dropIdx_].first <= num) {
            ++stats_.videoDropped;
            if (drops[dropIdx_].first == num) ++stats_.faults.drop;
            continue;
        }
        ++stats_.videoSent;
        if (hit(f.duplicateVideo, dupIdx_, num)) {
            std::memcpy(lastVideo_.data(), p, kPacketSize);
            repeatVideo_ = true;
            ++stats_.faults.duplicate;
        }
        return;
    }
}

void Generator::writeAudio(std::uint8_t* p) {
    const std::uint16_t pid = programme().audioPid;
    std::memset(p, 0x5A, kPacketSize);
    putHeader(p, false, pid, kAfcPayload, cc_[pid]);
    cc_[pid] = (cc_[pid] + 1) & 0x0F;
}

void Generator::account(const std::uint8_t* p) {
    const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    ++stats_.packets;
    if (p[0] != kSync) return;
    ++stats_.countedPackets;
    ++stats_.pidPackets[pid];

    // The receiver takes a PAT with new contents, then the first PMT it names, and from then on
    // checks the counters of the video PID that PMT lists.
    const Programme& prog = programme();
    if (pid == 0) {
        if (prog.version != rx_.patVersion) {
            rx_ = Receiver{.patVersion = prog.version, .pmtPid = prog.pmtPid};
        }
    } else if (pid == rx_.pmtPid && !rx_.pmtSeen) {
        rx_.pmtSeen = true;
        if (!cfg_.faults.audioOnly) rx_.videoPid = prog.videoPid;
    } else if (pid == rx_.videoPid) {
        ++stats_.videoCounted;
        const std::uint8_t cc = p[3] & 0x0F;
        const bool afc = p[3] & 0x20, payload = p[3] & 0x10;
        const bool discontinuity = afc && p[4] > 0 && (p[5] & 0x80);
        if (!rx_.hasPrev || discontinuity) {
            rx_.hasPrev = true;
            rx_.prevCc = cc;
            rx_.repeats = 0;
            rx_.afterPayload = payload;
            return;
        }
        if (payload && rx_.afterPayload && cc == rx_.prevCc) {
            // One repetition of a payload packet is a legal duplicate; each further one is an
            // error. Adaptation-only packets in between do not end the run.
            if (++rx_.repeats >= 2) stats_.expectedMissing += 1;
            return;
        }
        const std::uint8_t expected = payload ? (rx_.prevCc + 1) & 0x0F : rx_.prevCc;
        stats_.expectedMissing += (cc - expected) & 0x0F;
        if (payload) {
            rx_.repeats = 0;
            rx_.afterPayload = true;
        } else if (cc != expected) {
            rx_.afterPayload = false;
        }
        rx_.prevCc = cc;
    }
}

}  // namespace tsgen
