#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "iptv/error.h"

namespace tsgen {

inline constexpr std::size_t kPacketSize = 188;
// The most packets that fit the largest UDP payload over IPv4 (65,424 of 65,507 bytes).
inline constexpr int kMaxPerDatagram = 348;
// Room for the longest datagram the generator hands out, bad-length ones included: the
// largest UDP payload over IPv4.
inline constexpr std::size_t kMaxDatagram = 65507;
inline constexpr std::uint16_t kPidCount = 8192;
// A video discontinuity advances the continuity counter by this much instead of by one.
inline constexpr std::uint8_t kDiscontinuityJump = 7;

// The PIDs and identifiers of one version of the programme.
struct Programme {
    std::uint16_t tsId = 1;
    std::uint8_t version = 0;
    std::uint16_t programNumber = 1;
    std::uint16_t pmtPid = 0x100;
    std::uint16_t videoPid = 0x101;
    std::uint16_t audioPid = 0x102;
    std::uint8_t videoType = 0x1B;  // H.264
    std::uint8_t audioType = 0x0F;  // AAC (ADTS)
};

// Faults put into the stream at fixed places. Video packet numbers count the video packets the
// generator produces, from 0, dropped ones included; stream packet numbers count every packet.
// Every member has an initializer, so a designated initializer may name only the faults it wants.
struct Faults {
    struct Drop {
        std::uint64_t first = 0;  // video packet number of the first dropped packet
        std::uint32_t count = 1;  // consecutive video packets left out
    };
    struct BadLength {
        std::uint64_t before = 0;  // inserted before this regular datagram (numbered from 0)
        std::uint32_t length = 0;  // 0 .. kMaxDatagram bytes, not a positive multiple of 188
    };
    // PAT/PMT repetitions are numbered from 0 in the order they are sent.
    std::vector<std::uint64_t> badCrcPat{};  // one bit of the PMT PID flipped, CRC_32 left stale
    std::vector<std::uint64_t> badCrcPmt{};  // video stream_type made audio, CRC_32 left stale
    // After each of these video packets a packet with the reserved adaptation_field_control
    // 00 follows on the video PID, its counter off by 8.
    std::vector<std::uint64_t> reservedAfcVideo{};
    std::vector<Drop> dropVideo{};
    std::vector<std::uint64_t> duplicateVideo{};      // sent twice in a row, same counter
    std::vector<std::uint64_t> discontinuityVideo{};  // counter jump, discontinuity_indicator set
    std::vector<BadLength> badLength{};               // extra datagrams of null-packet bytes
    std::vector<std::uint64_t> badSync{};             // stream packet numbers sent with sync 0x00
    // From this stream packet number on the PAT (and PMT) of `changed` are sent.
    std::optional<std::uint64_t> changePat{};
    // The PMT lists the audio stream only and no video packets are produced.
    bool audioOnly = false;

    // A stretch of stream packets [first, first + packets).
    struct Span {
        std::uint64_t first = 0;
        std::uint64_t packets = 0;
    };
    // PAT/PMT repetitions that start inside these stretches leave out the PAT, or the
    // programme's PMT.
    std::vector<Span> stopPat{};
    std::vector<Span> stopPmt{};
    // Null packets, numbered from 0, sent with transport_error_indicator set.
    std::vector<std::uint64_t> teiNull{};
    // The first PCR due from stream packet `first` on waits until `packets` stream packets have
    // passed since the PCR before it.
    std::vector<Span> pcrGap{};
    struct PcrJump {
        std::uint64_t first = 0;  // stream packet from which the PCRs carry the step
        double ms = 0;            // added to every later PCR value, no discontinuity_indicator
    };
    std::vector<PcrJump> pcrJump{};
};

// A radio programme (audio only) of a multi-programme stream.
struct Radio {
    std::uint16_t programNumber = 2;
    std::uint16_t pmtPid = 0x300;
    std::uint16_t audioPid = 0x301;
};

struct Config {
    int perDatagram = 7;           // packets per regular datagram, 1..kMaxPerDatagram
    std::uint64_t maxPackets = 0;  // stream packets to produce; 0 = no end
    std::uint32_t psiEvery = 500;  // a PAT+PMT pair starts every this many packets
    double pcrMbits = 10;          // bitrate the PCR values are stamped for
    // A video PES starts, with a PTS and a PCR, on the first video packet once this much stream
    // time (at pcrMbits) has passed since the last one.
    double pcrEveryMs = 20;
    Programme programme;
    Programme changed{
        .tsId = 2, .version = 1, .pmtPid = 0x200, .videoPid = 0x201, .audioPid = 0x202};
    Faults faults;
    // The programme's PMT carries CA and language descriptors enough to span three packets.
    bool longPmt = false;
    // A radio programme listed before the TV programme in the PAT, its PMT sent before the TV
    // programme's, its audio in place of the null packets.
    std::optional<Radio> radioFirst;
};

// Exact account of what the generator handed out and of what a correct receiver counts on it,
// assuming every datagram arrives.
struct Stats {
    std::uint64_t datagrams = 0;  // every datagram, bad-length ones included
    std::uint64_t bytes = 0;      // bytes of all datagrams
    std::uint64_t badLengthDatagrams = 0;
    std::uint64_t packets = 0;  // 188-byte packets in regular datagrams
    // Packets of regular datagrams with a good sync byte, except those with the reserved
    // adaptation_field_control 00: the receiver's stream-wide count.
    std::uint64_t countedPackets = 0;
    std::uint64_t videoSent = 0;     // video packets on the wire, any sync byte
    std::uint64_t videoDropped = 0;  // video packets left out by the drop fault
    // Video packets a receiver counts: good sync, on the PID named by the PMT in force.
    std::uint64_t videoCounted = 0;
    // Missing packets the receiver's continuity check adds up on what it counts. A dropped run
    // of K shows as K mod 16; a single duplicate (allowed by the standard) and a jump flagged by
    // the discontinuity indicator show as nothing.
    std::uint64_t expectedMissing = 0;
    struct {
        std::uint64_t drop = 0, duplicate = 0, discontinuity = 0, patChange = 0, badLength = 0,
                      badSync = 0, badCrcPat = 0, badCrcPmt = 0, reservedAfc = 0, stopPat = 0,
                      stopPmt = 0, tei = 0, pcrGap = 0, pcrJump = 0;
        std::uint64_t Total() const {
            return drop + duplicate + discontinuity + patChange + badLength + badSync + badCrcPat +
                   badCrcPmt + reservedAfc + stopPat + stopPmt + tei + pcrGap + pcrJump;
        }
    } faults;
    // The stream quality counts a receiver must find whatever the timing of the arrivals:
    // transport_error, crc_error and pcr_discontinuity_error. (The counts that rest on arrival
    // times follow from the faults' lengths: a silence of S under a limit L counts
    // ceil(S / L) - 1.)
    struct {
        std::uint64_t transport = 0, crc = 0, pcrDiscontinuity = 0;
    } quality;
    std::array<std::uint64_t, kPidCount> pidPackets{};  // countedPackets by PID
};

// Checks a configuration; the Generator accepts only one that passes.
iptv::Error Validate(const Config& cfg);

// Produces a transport stream datagram by datagram: PAT and PMT first and then regularly,
// mostly video with some audio and null packets. Allocates nothing per datagram.
class Generator {
  public:
    explicit Generator(Config cfg);  // cfg must pass Validate

    // Writes the next datagram into `out` and returns its length (which may be 0 for a
    // bad-length fault), or nothing once maxPackets packets have been produced.
    std::optional<std::size_t> Next(std::span<std::uint8_t, kMaxDatagram> out);

    const Stats& GetStats() const { return stats_; }
    const Config& GetConfig() const { return cfg_; }

  private:
    static constexpr std::uint16_t kNoPid = 0xFFFF;
    // What a correct receiver has learnt from the packets it counted so far.
    struct Receiver {
        int patVersion = -1;
        std::uint16_t pmtPid = kNoPid;
        bool pmtSeen = false;
        std::uint16_t videoPid = kNoPid;
        bool hasPrev = false;
        std::uint8_t prevCc = 0;
        int repeats = 0;            // payload packets repeating the last payload packet's counter
        bool afterPayload = false;  // prevCc is the counter of the last payload packet
        bool hasPcr = false;
        std::uint64_t lastPcr = 0;  // 27 MHz ticks
    };
    // The packets of one PAT/PMT repetition: PAT, radio PMT, the programme's PMT.
    struct PsiPacket {
        std::array<std::uint8_t, kPacketSize> bytes;
        bool lastOfPmt = false;  // the last packet of the programme's PMT
        bool spoilt = false;     // part of a table with a stale CRC_32
    };
    using PsiGroup = std::vector<PsiPacket>;
    PsiGroup makePsi(const Programme& p, bool spoilPat, bool spoilPmt) const;

    const Programme& programme() const { return changed_ ? cfg_.changed : cfg_.programme; }
    void writePacket(std::uint8_t* p);
    void writePsi(std::uint8_t* p);
    void writeContent(std::uint8_t* p);
    void writeVideo(std::uint8_t* p);
    void writeAudio(std::uint8_t* p);
    // Whether the next video packet carries a PCR; a PCR gap due now moves it later.
    bool pcrDue();
    double streamSeconds() const;  // of the next stream packet, at pcrMbits
    void writePcr(std::uint8_t* p);
    void writePts(std::uint8_t* p);
    void account(const std::uint8_t* p);
    void accountPcr(const std::uint8_t* p);

    Config cfg_;
    Stats stats_;
    // PAT/PMT repetitions of the first and the changed programme: whole, with the PAT spoilt,
    // with the PMT spoilt. Counters are filled in when sent.
    std::array<std::array<PsiGroup, 3>, 2> psi_;
    std::array<std::uint8_t, kPidCount> cc_{};  // next continuity counter by PID
    std::uint64_t streamPkt_ = 0;               // number of the next stream packet
    std::uint64_t videoNum_ = 0;                // number of the next video packet
    std::uint64_t regular_ = 0;                 // regular datagrams handed out
    std::uint32_t sincePsi_ = 0;
    const PsiGroup* psiGroup_ = nullptr;  // the repetition being sent
    std::size_t psiNext_ = 0;             // its next packet
    std::uint64_t psiNum_ = 0;            // number of the next repetition
    bool spoilt_ = false;                 // the packet being accounted carries a spoilt table
    bool pmtComplete_ = false;            // it is the last packet of the programme's PMT
    std::uint32_t mixPos_ = 0;
    bool changed_ = false;
    bool repeatVideo_ = false;
    bool reservedAfcNext_ = false;
    bool skipPat_ = false, skipPmt_ = false;   // the repetition being sent leaves them out
    std::uint64_t nullNum_ = 0;                // number of the next null packet
    std::uint64_t pcrEvery_ = 1;               // stream packets between PES starts and PCRs
    std::uint64_t nextPes_ = 0, nextPcr_ = 0;  // stream packets from which they are due
    std::uint64_t lastPcr_ = 0;                // stream packet of the last PCR
    double pcrShiftMs_ = 0;                    // the PCR jumps made so far, added up
    std::array<std::uint8_t, kPacketSize> lastVideo_{};
    // Next unhandled entry of each (sorted) fault list.
    std::size_t dropIdx_ = 0, dupIdx_ = 0, discIdx_ = 0, badLenIdx_ = 0, syncIdx_ = 0, afcIdx_ = 0,
                crcPatIdx_ = 0, crcPmtIdx_ = 0, stopPatIdx_ = 0, stopPmtIdx_ = 0, teiIdx_ = 0,
                pcrGapIdx_ = 0, pcrJumpIdx_ = 0;
    Receiver rx_;
};

}  // namespace tsgen
