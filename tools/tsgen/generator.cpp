/*
 * Produces an MPEG transport stream one datagram at a time and keeps a model receiver's counts in
 * step with it. Next either hands out a scheduled bad-length datagram of null-packet bytes or
 * fills the configured number of packets through writePacket. writePacket chooses, in this order,
 * a repeated video packet, a reserved-AFC packet, the next packet of a PAT/PMT repetition, or a
 * content packet from the video/audio/null mix. It then spoils the sync byte if asked and passes
 * the packet to account(), which replays it through the receiver model in rx_. The constructor
 * prebuilds the PSI packets for both programme versions and sorts every fault list. The fault
 * lists are then walked with forward-only indices, so the packet, video and repetition numbers
 * checked against them must only grow.
 */
#include "tsgen/generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "iptv/crc32.h"

namespace tsgen {
namespace {

constexpr std::uint8_t kSync = 0x47;
constexpr std::uint16_t kPidNull = 0x1FFF;
constexpr std::uint8_t kAfcPayload = 0x10;  // adaptation_field_control 01
constexpr std::uint8_t kAfcBoth = 0x30;     // 11: adaptation field, then payload
// The PCR's 27 MHz clock wraps at 2^33 * 300 ticks.
constexpr std::int64_t kPcrWrap = (std::int64_t{1} << 33) * 300;
// The largest PCR step a receiver takes without a discontinuity_indicator: 100 ms.
constexpr std::int64_t kPcrJumpTicks = 2'700'000;

// The repeating order of elementary packets: mostly video, some audio, one null packet.
enum class Kind : std::uint8_t { Video, Audio, Null };
// Each cycle of 16 slots holds 13 video, 2 audio and 1 null slot. writeContent walks it with
// mixPos_ modulo 16.
constexpr Kind V = Kind::Video, A = Kind::Audio, N = Kind::Null;
constexpr std::array<Kind, 16> kMix{V, V, V, V, A, V, V, V, V, V, V, N, V, V, A, V};

// PUSI is 0x40 in byte 1, and the PID's top five bits sit below it, so pid must not exceed 0x1FFF.
// For example, pid 0x101 with pusi set gives bytes 0x41 0x01. TEI and priority stay 0, and only
// the low four bits of cc are kept.
void putHeader(std::uint8_t* p, bool pusi, std::uint16_t pid, std::uint8_t afc, std::uint8_t cc) {
    p[0] = kSync;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>(afc | (cc & 0x0F));
}

// Writes v big-endian: the high byte first.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

using Bytes = std::vector<std::uint8_t>;

// A whole section: table_id, section_length, `body` (everything between section_length and the
// CRC_32) and the CRC_32.
Bytes section(std::uint8_t tableId, const Bytes& body) {
    // section_length counts the body plus the 4 CRC bytes. A PAT with one entry has a 9-byte body,
    // giving a length of 13 and a 16-byte section. The 0xB000 sets section_syntax_indicator, the
    // zero bit and both reserved bits.
    Bytes s(3 + body.size() + 4);
    const auto length = static_cast<std::uint16_t>(body.size() + 4);
    s[0] = tableId;
    put16(&s[1], static_cast<std::uint16_t>(0xB000 | length));  // syntax 1, reserved bits
    std::copy(body.begin(), body.end(), s.begin() + 3);
    const std::size_t crcAt = 3 + body.size();
    // The CRC covers everything from table_id up to the CRC position and is stored most
    // significant byte first.
    const std::uint32_t crc = iptv::Crc32Mpeg2({s.data(), crcAt});
    for (int i = 0; i < 4; ++i) s[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return s;
}

// The packets carrying one section: the first starts it behind a zero pointer field, the
// last is stuffed with 0xFF. Counters are filled in when sent.
std::vector<std::array<std::uint8_t, kPacketSize>> sectionPackets(std::uint16_t pid,
                                                                  const Bytes& sec) {
    // The first packet holds 183 section bytes and each later one 184, so a 404-byte section takes
    // 183 + 184 + 37 bytes over three packets. An empty section yields no packets. The counter is
    // written as 0 here, and writePsi replaces it.
    std::vector<std::array<std::uint8_t, kPacketSize>> out;
    std::size_t at = 0;
    while (at < sec.size()) {
        auto& pkt = out.emplace_back();
        pkt.fill(0xFF);
        const bool first = at == 0;
        putHeader(pkt.data(), first, pid, kAfcPayload, 0);
        std::size_t room = kPacketSize - 4;
        std::uint8_t* dst = pkt.data() + 4;
        if (first) {
            *dst++ = 0;  // pointer field
            --room;
        }
        const std::size_t n = std::min(room, sec.size() - at);
        std::memcpy(dst, sec.data() + at, n);
        at += n;
    }
    return out;
}

// The two reserved bits are set, the 5-bit version goes in bits 1..5, and current_next is set.
// Version 1 gives 0xC3.
std::uint8_t versionByte(const Programme& p) {
    return static_cast<std::uint8_t>(0xC1 | ((p.version & 0x1F) << 1));  // current_next 1
}

// The radio entry comes first, so the TV programme's entry is always the last one before the CRC.
// makePsi relies on this to find the PMT PID it spoils.
Bytes patSection(const Programme& p, const std::optional<Radio>& radio) {
    Bytes body(5);
    put16(&body[0], p.tsId);
    body[2] = versionByte(p);
    body[3] = 0;  // section_number
    body[4] = 0;  // last_section_number
    auto entry = [&](std::uint16_t number, std::uint16_t pmtPid) {
        body.resize(body.size() + 4);
        put16(&body[body.size() - 4], number);
        put16(&body[body.size() - 2], static_cast<std::uint16_t>(0xE000 | pmtPid));
    };
    if (radio) entry(radio->programNumber, radio->pmtPid);
    entry(p.programNumber, p.pmtPid);
    return section(0x00, body);
}

// A PMT body of the given PCR PID, programme descriptors and (stream_type, PID, descriptors).
struct EsEntry {
    std::uint8_t type;
    std::uint16_t pid;
    Bytes descriptors;
};
// The body holds program_number, the version byte, two zeroed section numbers, the PCR PID and
// program_info_length in a fixed 9 bytes, followed by the programme descriptors and one entry per
// stream. Both lengths are ORed into 12-bit fields, so the descriptors must stay below 4096 bytes.
Bytes pmtSection(std::uint16_t programNumber, std::uint8_t version, std::uint16_t pcrPid,
                 const Bytes& progInfo, const std::vector<EsEntry>& streams) {
    Bytes body(9);
    put16(&body[0], programNumber);
    body[2] = version;
    put16(&body[5], static_cast<std::uint16_t>(0xE000 | pcrPid));
    put16(&body[7], static_cast<std::uint16_t>(0xF000 | progInfo.size()));
    body.insert(body.end(), progInfo.begin(), progInfo.end());
    for (const auto& es : streams) {
        const std::size_t at = body.size();
        body.resize(at + 5);
        body[at] = es.type;
        put16(&body[at + 1], static_cast<std::uint16_t>(0xE000 | es.pid));
        put16(&body[at + 3], static_cast<std::uint16_t>(0xF000 | es.descriptors.size()));
        body.insert(body.end(), es.descriptors.begin(), es.descriptors.end());
    }
    return section(0x02, body);
}

// Conditional access descriptors (tag 0x09) with private data, about 370 bytes in all.
Bytes caDescriptors() {
    // Each descriptor is 62 bytes: tag, length 60, four fixed bytes and 56 filler bytes. Six of
    // them make 372 bytes. With longPmt, the PMT section comes to 404 bytes and so spans three
    // packets.
    Bytes out;
    for (std::uint8_t i = 0; i < 6; ++i) {
        const Bytes d = {0x09, 60, 0x0B, static_cast<std::uint8_t>(i), 0xE1, 0x50};
        out.insert(out.end(), d.begin(), d.end());
        out.resize(out.size() + 56, static_cast<std::uint8_t>(0x30 + i));
    }
    return out;
}

// Holds the language code, then audio_type 0.
const Bytes kRussian = {0x0A, 4, 'r', 'u', 's', 0x00};  // ISO 639 language descriptor

// True when n lies in a stretch of the list (sorted by first); stretches that ended before n are
// passed over for good.
bool within(const std::vector<Faults::Span>& list, std::size_t& idx, std::uint64_t n) {
    while (idx < list.size() && list[idx].first + list[idx].packets <= n) ++idx;
    // Callers must pass n in non-decreasing order, because idx never moves back. With spans {10,
    // 5}, an n of 12 is inside, and an n of 15 moves past the span.
    return idx < list.size() && list[idx].first <= n;
}

// True when the sorted list holds n; entries below n are passed over for good.
bool hit(const std::vector<std::uint64_t>& list, std::size_t& idx, std::uint64_t n) {
    while (idx < list.size() && list[idx] < n) ++idx;
    // n must grow strictly from call to call. A number listed twice then matches only once,
    // because the second copy is below the next n.
    if (idx < list.size() && list[idx] == n) {
        ++idx;
        return true;
    }
    return false;
}

// Excludes the reserved PIDs 0x0000..0x000F and the null PID.
bool validPid(std::uint16_t pid) { return pid >= 0x10 && pid < kPidNull; }

// which only prefixes the error messages.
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
        return iptv::Error("packets per datagram must be 1.." + std::to_string(kMaxPerDatagram));
    if (cfg.psiEvery < 3) return iptv::Error("PAT/PMT interval must be at least 3 packets");
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    if (!(cfg.pcrMbits > 0)) return iptv::Error("PCR bitrate must be positive");
    if (auto err = checkProgramme(cfg.programme, "programme")) return err;
    // The changed programme is checked only when a change is scheduled.
    if (cfg.faults.changePat) {
        if (auto err = checkProgramme(cfg.changed, "changed programme")) return err;
        if (cfg.changed.version == cfg.programme.version)
            return iptv::Error("changed programme needs another version");
    }
    if (const auto& r = cfg.radioFirst) {
        // The radio PIDs are compared against both TV programme versions, whether or not a change
        // is scheduled.
        for (const Programme* p : {&cfg.programme, &cfg.changed}) {
            const std::uint16_t pids[] = {p->pmtPid, p->videoPid, p->audioPid};
            for (std::uint16_t pid : pids)
                if (pid == r->pmtPid || pid == r->audioPid)
                    return iptv::Error("radio programme PIDs must differ from the TV programme's");
        }
        if (!validPid(r->pmtPid) || !validPid(r->audioPid) || r->pmtPid == r->audioPid)
            return iptv::Error("radio programme PIDs must differ and lie in 0x0010..0x1FFE");
        if (r->programNumber == 0 || r->programNumber == cfg.programme.programNumber ||
            r->programNumber == cfg.changed.programNumber)
            return iptv::Error("radio programme number must be another, not 0");
    }
    if (!(cfg.pcrEveryMs > 0)) return iptv::Error("PCR interval must be positive");
    for (const auto* spans : {&cfg.faults.stopPat, &cfg.faults.stopPmt, &cfg.faults.pcrGap})
        for (const auto& span : *spans)
            if (span.packets == 0) return iptv::Error("a stop or gap needs at least one packet");
    for (const auto& d : cfg.faults.dropVideo)
        if (d.count == 0) return iptv::Error("a video drop needs at least one packet");
    // A length of 0 (an empty datagram) is allowed. 376 is rejected, and 377 is accepted.
    for (const auto& b : cfg.faults.badLength)
        if (b.length > kMaxDatagram || (b.length > 0 && b.length % kPacketSize == 0))
            return iptv::Error("bad length must be 0.." + std::to_string(kMaxDatagram) +
                               " and not a multiple of 188");
    return {};
}

Generator::Generator(Config cfg) : cfg_(std::move(cfg)) {
    auto& f = cfg_.faults;
    // hit() and within() scan forward only, so every list is sorted first. badLength and pcrJump
    // use a stable sort, so entries with equal keys keep their configured order.
    std::ranges::sort(f.duplicateVideo);
    std::ranges::sort(f.discontinuityVideo);
    std::ranges::sort(f.badSync);
    std::ranges::sort(f.dropVideo, {}, &Faults::Drop::first);
    std::ranges::stable_sort(f.badLength, {}, &Faults::BadLength::before);
    std::ranges::sort(f.badCrcPat);
    std::ranges::sort(f.badCrcPmt);
    std::ranges::sort(f.reservedAfcVideo);
    std::ranges::sort(f.stopPat, {}, &Faults::Span::first);
    std::ranges::sort(f.stopPmt, {}, &Faults::Span::first);
    std::ranges::sort(f.teiNull);
    std::ranges::sort(f.pcrGap, {}, &Faults::Span::first);
    std::ranges::stable_sort(f.pcrJump, {}, &Faults::PcrJump::first);
    // A megabit is taken as 2^20 bits. At 10 Mbit/s this gives 10485760 / 1504 ≈ 6972 packets per
    // second, and a 20 ms interval gives pcrEvery_ = 139. The value is never below 1.
    const double packetsPerSecond = cfg_.pcrMbits * 1048576.0 / (kPacketSize * 8);
    pcrEvery_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(cfg_.pcrEveryMs / 1000 * packetsPerSecond));
    // Index 0 is the first programme and 1 the changed one. Variants 0, 1 and 2 are whole, spoilt
    // PAT and spoilt PMT, matching the variant that writePsi picks.
    for (int v = 0; v < 2; ++v) {
        const Programme& p = v == 0 ? cfg_.programme : cfg_.changed;
        psi_[v] = {makePsi(p, false, false), makePsi(p, true, false), makePsi(p, false, true)};
    }
    // Makes the very first writePacket start a PAT/PMT repetition.
    sincePsi_ = cfg_.psiEvery;  // the stream opens with PAT and PMT
}

Generator::PsiGroup Generator::makePsi(const Programme& p, bool spoilPat, bool spoilPmt) const {
    PsiGroup group;
    // Every packet of a table gets the table's spoilt flag, but only its last packet gets
    // lastOfPmt. account() uses that flag to take the PMT only once it is complete.
    auto add = [&](std::uint16_t pid, const Bytes& sec, bool programmePmt, bool spoilt) {
        for (const auto& pkt : sectionPackets(pid, sec)) group.push_back({pkt, false, spoilt});
        group.back().lastOfPmt = programmePmt;
    };
    Bytes pat = patSection(p, cfg_.radioFirst);
    // The programme's PMT PID turned into one that is never sent; the CRC_32 left as it was.
    if (spoilPat) pat[pat.size() - 6] ^= 0x10;
    add(0, pat, false, spoilPat);
    if (const auto& r = cfg_.radioFirst) {
        // The radio PMT has no programme descriptors, uses its audio PID as the PCR PID, and takes
        // the TV programme's version byte.
        add(r->pmtPid,
            pmtSection(r->programNumber, versionByte(p), r->audioPid, {},
                       {{0x03, r->audioPid, kRussian}}),
            false, false);
    }
    const bool audioOnly = cfg_.faults.audioOnly;
    std::vector<EsEntry> streams;
    if (!audioOnly) streams.push_back({p.videoType, p.videoPid, {}});
    streams.push_back({p.audioType, p.audioPid, cfg_.longPmt ? kRussian : Bytes{}});
    // With audioOnly there is no video entry, and the audio PID also becomes the PCR PID.
    Bytes pmt = pmtSection(p.programNumber, versionByte(p), audioOnly ? p.audioPid : p.videoPid,
                           cfg_.longPmt ? caDescriptors() : Bytes{}, streams);
    // The first stream_type (video) turned into audio; the CRC_32 left as it was.
    if (spoilPmt) pmt[12 + (cfg_.longPmt ? caDescriptors().size() : 0)] = p.audioType;
    add(p.pmtPid, pmt, true, spoilPmt);
    return group;
}

std::optional<std::size_t> Generator::Next(std::span<std::uint8_t, kMaxDatagram> out) {
    const auto& bad = cfg_.faults.badLength;
    // Bad-length datagrams come before the regular datagram whose number they name. Several with
    // the same number come out on consecutive calls. They leave streamPkt_ and the receiver model
    // untouched.
    if (badLenIdx_ < bad.size() && bad[badLenIdx_].before <= regular_) {
        // Null-packet bytes, so that a receiver which wrongly took them would count them.
        const std::uint32_t len = bad[badLenIdx_++].length;
        // Copies whole null packets, truncating the last one: a length of 200 gives one full
        // packet plus the first 12 bytes of another. A length of 0 writes nothing.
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
    // The inner min keeps the subtraction from wrapping. With maxPackets 10 and perDatagram 7, the
    // calls yield 7 packets, then 3, then nothing.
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
    // The change waits for the end of a PAT/PMT repetition in progress.
    if (cfg_.faults.changePat && !changed_ && !psiGroup_ && streamPkt_ >= *cfg_.faults.changePat) {
        changed_ = true;
        ++stats_.faults.patChange;
        sincePsi_ = cfg_.psiEvery;  // announce the change at once
    }
    if (repeatVideo_) {
        repeatVideo_ = false;
        // The copy carries the same counter. That makes it the standard's permitted duplicate,
        // which account() does not count as missing.
        std::memcpy(p, lastVideo_.data(), kPacketSize);
        ++stats_.videoSent;
    } else if (reservedAfcNext_) {
        reservedAfcNext_ = false;
        const std::uint16_t pid = programme().videoPid;
        std::memset(p, 0xFF, kPacketSize);
        // Reserved AFC 00 uses a counter 8 ahead of the next one (3 becomes 11) without advancing
        // cc_. account() skips such packets entirely.
        putHeader(p, false, pid, 0x00, static_cast<std::uint8_t>(cc_[pid] + 8));
        ++stats_.faults.reservedAfc;
    } else if (psiGroup_ || sincePsi_ >= cfg_.psiEvery) {
        writePsi(p);
    } else {
        writeContent(p);
    }
    // writePsi resets this to 0 on a repetition's first packet, so repetitions start psiEvery
    // packets apart. With 500, they fall at packets 0, 500, 1000 and so on, unless an earlier
    // branch took the slot.
    ++sincePsi_;
    // The sync byte is spoilt after the packet is built, so counters and videoSent still advance.
    // account() then leaves the packet out of every receiver count.
    if (hit(cfg_.faults.badSync, syncIdx_, streamPkt_)) {
        p[0] = 0x00;
        ++stats_.faults.badSync;
    }
    ++streamPkt_;
    account(p);
}

void Generator::writePsi(std::uint8_t* p) {
    if (!psiGroup_) {
        const auto& f = cfg_.faults;
        const std::uint64_t num = psiNum_++;
        std::size_t variant = 0;
        // When a number is in both lists, only the PAT is spoilt. The PMT entry is passed over on
        // the next repetition.
        if (hit(f.badCrcPat, crcPatIdx_, num)) {
            variant = 1;
            ++stats_.faults.badCrcPat;
        } else if (hit(f.badCrcPmt, crcPmtIdx_, num)) {
            variant = 2;
            ++stats_.faults.badCrcPmt;
        }
        psiGroup_ = &psi_[changed_ ? 1 : 0][variant];
        psiNext_ = 0;
        sincePsi_ = 0;
        // The stop spans are tested only at the stream packet where a repetition starts.
        skipPat_ = within(f.stopPat, stopPatIdx_, streamPkt_);
        skipPmt_ = within(f.stopPmt, stopPmtIdx_, streamPkt_);
        stats_.faults.stopPat += skipPat_ ? 1 : 0;
        stats_.faults.stopPmt += skipPmt_ ? 1 : 0;
    }
    const auto pidOf = [](const PsiPacket& pkt) {
        return static_cast<std::uint16_t>(((pkt.bytes[1] & 0x1F) << 8) | pkt.bytes[2]);
    };
    const auto left = [&](const PsiPacket& pkt) {
        const std::uint16_t pid = pidOf(pkt);
        return (skipPat_ && pid == 0) || (skipPmt_ && pid == programme().pmtPid);
    };
    while (psiNext_ < psiGroup_->size() && left((*psiGroup_)[psiNext_])) ++psiNext_;
    // The repetition number and sincePsi_ reset are already used up, so the next repetition still
    // waits a full interval.
    if (psiNext_ == psiGroup_->size()) {
        // All of the repetition is left out: its place goes to the programme.
        psiGroup_ = nullptr;
        writeContent(p);
        return;
    }
    const PsiPacket& src = (*psiGroup_)[psiNext_++];
    std::memcpy(p, src.bytes.data(), kPacketSize);
    const std::uint16_t pid = pidOf(src);
    // The placeholder counter is replaced with the PID's own counter, which wraps 15 to 0.
    p[3] = static_cast<std::uint8_t>(kAfcPayload | cc_[pid]);
    cc_[pid] = (cc_[pid] + 1) & 0x0F;
    // These flags describe only this packet. account() reads and clears them with std::exchange.
    spoilt_ = src.spoilt;
    pmtComplete_ = src.lastOfPmt;
    while (psiNext_ < psiGroup_->size() && left((*psiGroup_)[psiNext_])) ++psiNext_;
    if (psiNext_ == psiGroup_->size()) psiGroup_ = nullptr;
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
            // With a radio programme, the null slot carries radio audio on its own counter, and
            // nullNum_ does not advance. TEI faults then never fire.
            if (const auto& r = cfg_.radioFirst) {
                std::memset(p, 0x3C, kPacketSize);
                putHeader(p, false, r->audioPid, kAfcPayload, cc_[r->audioPid]);
                cc_[r->audioPid] = (cc_[r->audioPid] + 1) & 0x0F;
                break;
            }
            std::memset(p, 0xFF, kPacketSize);
            putHeader(p, false, kPidNull, kAfcPayload, 0);
            if (hit(cfg_.faults.teiNull, teiIdx_, nullNum_++)) {
                p[1] |= 0x80;
                ++stats_.faults.tei;
            }
            break;
    }
}

// Each loop pass uses one video number and one counter value, even when the packet is dropped. A
// drop of K packets therefore leaves a counter gap of K.
void Generator::writeVideo(std::uint8_t* p) {
    const auto& f = cfg_.faults;
    const std::uint16_t pid = programme().videoPid;
    // A PES starts (a picture, with its PTS) and a PCR is stamped once their time has come; a
    // dropped packet leaves them to the next one.
    const bool pes = streamPkt_ >= nextPes_;
    const bool pcr = pcrDue();
    for (;;) {
        const std::uint64_t num = videoNum_++;
        const bool disc = hit(f.discontinuityVideo, discIdx_, num);
        std::uint8_t& cc = cc_[pid];
        if (disc) {
            // Together with the +1 below, the counter jumps by kDiscontinuityJump: after a packet
            // with counter 1, the next one carries 8 instead of 2.
            cc = (cc + kDiscontinuityJump - 1) & 0x0F;
            ++stats_.faults.discontinuity;
        }
        std::size_t at = 4;
        if (pes || pcr || disc) {
            // Adaptation field: flags, then the PCR.
            const std::uint8_t len = pcr ? 7 : 1;
            p[4] = len;
            p[5] =
                static_cast<std::uint8_t>((disc ? 0x80 : 0) | (pes ? 0x40 : 0) | (pcr ? 0x10 : 0));
            if (pcr) writePcr(p);
            at = 5 + len;
        }
        putHeader(p, pes, pid, at > 4 ? kAfcBoth : kAfcPayload, cc);
        cc = (cc + 1) & 0x0F;
        std::memset(p + at, 0xA5, kPacketSize - at);
        // The 19-byte PES header overwrites the start of the 0xA5 filler.
        if (pes) writePts(p + at);
        // A drop hides the packet just made; its counter value is lost with it.
        const auto& drops = f.dropVideo;
        while (dropIdx_ < drops.size() && drops[dropIdx_].first + drops[dropIdx_].count <= num)
            ++dropIdx_;
        // Each drop run counts as one fault, at its first packet. Because pes and pcr were decided
        // before the loop, the next packet that is built still carries them.
        if (dropIdx_ < drops.size() && drops[dropIdx_].first <= num) {
            ++stats_.videoDropped;
            if (drops[dropIdx_].first == num) ++stats_.faults.drop;
            continue;
        }
        ++stats_.videoSent;
        // PES and PCR scheduling count only from a packet that is actually sent.
        if (pes) nextPes_ = streamPkt_ + pcrEvery_;
        if (pcr) {
            lastPcr_ = streamPkt_;
            nextPcr_ = streamPkt_ + pcrEvery_;
        }
        if (hit(f.duplicateVideo, dupIdx_, num)) {
            std::memcpy(lastVideo_.data(), p, kPacketSize);
            repeatVideo_ = true;
            ++stats_.faults.duplicate;
        }
        // When both faults hit, writePacket sends the duplicate first and the reserved packet
        // after it.
        reservedAfcNext_ = hit(f.reservedAfcVideo, afcIdx_, num);
        return;
    }
}

// Only a PCR that is due now consumes a gap entry. For example, with lastPcr_ 1000, pcrEvery_ 139
// and a gap {1100, 500}, the check at 1139 moves nextPcr_ to 1500. If that point has already
// passed, the PCR is still stamped now.
bool Generator::pcrDue() {
    if (streamPkt_ < nextPcr_) return false;
    const auto& gaps = cfg_.faults.pcrGap;
    if (pcrGapIdx_ < gaps.size() && gaps[pcrGapIdx_].first <= streamPkt_) {
        nextPcr_ = lastPcr_ + gaps[pcrGapIdx_++].packets;
        ++stats_.faults.pcrGap;
    }
    return streamPkt_ >= nextPcr_;
}

double Generator::streamSeconds() const {
    // Uses streamPkt_ before writePacket increments it, so the time is that of the packet being
    // written.
    return double(streamPkt_) * kPacketSize * 8 / (cfg_.pcrMbits * 1048576.0);
}

// The PCR of the packet's stream time, and the jumps made so far, into the adaptation field.
void Generator::writePcr(std::uint8_t* p) {
    const auto& jumps = cfg_.faults.pcrJump;
    // Jumps are taken only when a PCR is written, and all that are due by then are added together.
    while (pcrJumpIdx_ < jumps.size() && jumps[pcrJumpIdx_].first <= streamPkt_) {
        pcrShiftMs_ += jumps[pcrJumpIdx_++].ms;
        ++stats_.faults.pcrJump;
    }
    const auto ticks =
        static_cast<std::int64_t>(std::llround(streamSeconds() * 27e6 + pcrShiftMs_ * 27e3));
    // The double modulo brings negative ticks from a backward jump into range: -27000 becomes
    // kPcrWrap - 27000.
    const auto pcr = static_cast<std::uint64_t>(((ticks % kPcrWrap) + kPcrWrap) % kPcrWrap);
    // The base is 33 bits at 90 kHz and the extension is 0..299. One second (27,000,000 ticks)
    // gives base 90000 and ext 0.
    const std::uint64_t base = pcr / 300, ext = pcr % 300;
    p[6] = static_cast<std::uint8_t>(base >> 25);
    p[7] = static_cast<std::uint8_t>(base >> 17);
    p[8] = static_cast<std::uint8_t>(base >> 9);
    p[9] = static_cast<std::uint8_t>(base >> 1);
    p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<std::uint8_t>(ext);
}

// A video PES header of unbounded length with a PTS 100 ms ahead of the stream time, then an
// access unit delimiter.
void Generator::writePts(std::uint8_t* p) {
    // At stream time 0, the PTS is 9000. The PES_packet_length is 0 and the header data length is
    // 5, filled by the five PTS bytes with their marker bits.
    const auto pts =
        static_cast<std::uint64_t>((streamSeconds() + 0.1) * 90000) & ((1ULL << 33) - 1);
    const std::uint8_t header[] = {0x00,
                                   0x00,
                                   0x01,
                                   0xE0,
                                   0x00,
                                   0x00,
                                   0x80,
                                   0x80,  // PTS only
                                   0x05,
                                   static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                   static_cast<std::uint8_t>(pts >> 22),
                                   static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1),
                                   static_cast<std::uint8_t>(pts >> 7),
                                   static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1),
                                   0x00,
                                   0x00,
                                   0x01,
                                   0x09,
                                   0xF0};
    std::memcpy(p, header, sizeof header);
}

// Audio packets are filler only, with no PES headers, each on the audio PID's own counter.
void Generator::writeAudio(std::uint8_t* p) {
    const std::uint16_t pid = programme().audioPid;
    std::memset(p, 0x5A, kPacketSize);
    putHeader(p, false, pid, kAfcPayload, cc_[pid]);
    cc_[pid] = (cc_[pid] + 1) & 0x0F;
}

void Generator::account(const std::uint8_t* p) {
    const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    const bool spoilt = std::exchange(spoilt_, false);
    const bool pmtComplete = std::exchange(pmtComplete_, false);
    ++stats_.packets;
    // Packets with a bad sync byte or reserved AFC 00 count only in packets.
    if (p[0] != kSync || (p[3] & 0x30) == 0) return;
    ++stats_.countedPackets;
    ++stats_.pidPackets[pid];
    if (p[1] & 0x80) {
        ++stats_.quality.transport;
        return;
    }

    // The receiver takes a PAT with new contents, then the programme's PMT once its last packet
    // is in, and from then on checks the counters of the video PID that PMT lists. Spoilt tables
    // change nothing; a radio programme's PMT only makes it wait on.
    const Programme& prog = programme();
    if (spoilt) {
        // Its CRC_32 is wrong: a PAT, or the PMT on the PID the PAT in force names.
        if (pid == 0 || (pid == rx_.pmtPid && pmtComplete)) ++stats_.quality.crc;
        return;
    }
    if (pid == 0) {
        if (prog.version != rx_.patVersion) {
            // patVersion starts at -1, so the first PAT is always taken. A new version resets the
            // whole model, including the continuity and PCR history.
            rx_ = Receiver{.patVersion = prog.version, .pmtPid = prog.pmtPid};
        }
    } else if (pid == rx_.pmtPid && !rx_.pmtSeen) {
        // Earlier PMT packets, and those of the radio PMT, leave the receiver waiting.
        if (!pmtComplete) return;
        rx_.pmtSeen = true;
        if (!cfg_.faults.audioOnly) rx_.videoPid = prog.videoPid;
    } else if (pid == rx_.videoPid) {
        ++stats_.videoCounted;
        accountPcr(p);
        const std::uint8_t cc = p[3] & 0x0F;
        const bool afc = p[3] & 0x20, payload = p[3] & 0x10;
        const bool discontinuity = afc && p[4] > 0 && (p[5] & 0x80);
        // The first video packet, and any packet with the discontinuity indicator set, only sets
        // the baseline.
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
        // The int difference is masked, so wrapping works: with prevCc 13 and a payload counter of
        // 2, the expected value is 14 and 4 are missing. A drop of 16 adds 0.
        stats_.expectedMissing += (cc - expected) & 0x0F;
        if (payload) {
            rx_.repeats = 0;
            rx_.afterPayload = true;
        } else if (cc != expected) {
            // An adaptation-only packet with an unexpected counter ends the payload run, so that a
            // following payload packet with the same counter is not taken as a duplicate.
            rx_.afterPayload = false;
        }
        rx_.prevCc = cc;
    }
}

// The video PID is the PCR PID: a step backwards or above 100 ms without the
// discontinuity_indicator is a PCR discontinuity.
void Generator::accountPcr(const std::uint8_t* p) {
    // Only an adaptation field of at least 7 bytes with the PCR flag set carries a PCR.
    if (!(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) return;
    const std::uint64_t base = std::uint64_t{p[6]} << 25 | std::uint64_t{p[7]} << 17 |
                               std::uint64_t{p[8]} << 9 | std::uint64_t{p[9]} << 1 | p[10] >> 7;
    const std::uint64_t pcr = base * 300 + ((std::uint64_t{p[10]} & 1) << 8 | p[11]);
    if (rx_.hasPcr && !(p[5] & 0x80)) {
        std::int64_t step = static_cast<std::int64_t>(pcr) - static_cast<std::int64_t>(rx_.lastPcr);
        // Folding the step into plus or minus half a wrap makes a PCR that wraps past 2^33 * 300
        // count as a small forward step.
        if (step > kPcrWrap / 2) step -= kPcrWrap;
        if (step < -kPcrWrap / 2) step += kPcrWrap;
        // A +200 ms jump (5.4M ticks) counts, and so does any backward step. A flagged
        // discontinuity only resets the baseline.
        if (step < 0 || step > kPcrJumpTicks) ++stats_.quality.pcrDiscontinuity;
    }
    rx_.hasPcr = true;
    rx_.lastPcr = pcr;
}

}  // namespace tsgen
