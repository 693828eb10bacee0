#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "iptv/mpegts_head.h"
#include "mptspack/mpegts_packet.h"

namespace psi {

// table_id and the two bytes holding section_length.
inline constexpr std::size_t kSectionHeader = 3;
// The largest section_length of a PAT or PMT section.
inline constexpr std::size_t kMaxSectionLength = 1021;
inline constexpr std::size_t kMaxSection = kSectionHeader + kMaxSectionLength;
// Stands for a table_id that was never seen (0xFF is forbidden as a table_id).
inline constexpr std::uint8_t kUnknownTableId = 0xFF;

// What became of a section the assembler is done with.
enum class SectionResult : std::uint8_t {
    Good,            // whole, long enough, CRC_32 correct
    CrcError,        // whole and long enough, CRC_32 wrong
    TooShort,        // whole, section_length below the table's minimum
    TooLong,         // section_length above 1021: dropped as soon as its length was read
    TransportError,  // a packet carrying part of it had transport_error_indicator set
    Lost,            // a packet of it went missing, or a new section began before its end
};

struct Section {
    SectionResult result = SectionResult::Good;
    std::uint8_t tableId = kUnknownTableId;
    // The whole section, table_id to CRC_32, for Good and CrcError; empty otherwise. Valid
    // until the assembler is given the next packet or the next section is handed out.
    std::span<const std::uint8_t> bytes;
    // A good section whose packet repeats the one before byte for byte, where that packet
    // carried this section alone: the same section as the last one handed out.
    bool repeated = false;
};

// Puts together the sections carried by the packets of one PID: pointer_field, sections
// spread over several packets, several sections in one packet and 0xFF stuffing. A section
// is handed out once when it is done with, good or not; one that a lost packet, a damaged
// packet or a new section start cuts short is never joined to anything else. The CRC_32 is
// checked once per section, when its last byte arrives. Allocates nothing.
class SectionAssembler {
  public:
    // minLength: the smallest section_length the table can have.
    explicit SectionAssembler(std::uint16_t minLength) : minLength_(minLength) {}

    // Takes the next decoded packet of the PID and calls onSection(const Section&) for every
    // section it completes or drops, in stream order.
    template <class OnSection>
    void Push(const iptv::MpegTSHead& head, const mptspack::MpegTSPacket& packet,
              OnSection&& onSection) {
        begin(head, packet);
        while (const auto section = next()) onSection(*section);
    }

    // Forgets the section in progress and the PID's continuity.
    void Reset();

  private:
    void begin(const iptv::MpegTSHead& head, const mptspack::MpegTSPacket& packet);
    std::optional<Section> next();
    std::optional<Section> take();
    // Adds bytes from the front of `from` to the section in progress (or starts one); returns
    // the section when these bytes finish it.
    std::optional<Section> fill(std::span<const std::uint8_t>& from);
    // The result for the section in progress cut short, which is then forgotten.
    Section drop(SectionResult why);
    bool inSection() const { return have_ > 0; }
    bool isDuplicate(const iptv::MpegTSHead& head, const mptspack::MpegTSPacket& packet) const;
    // Hands out the section again when the packet repeats the last one, which held it alone.
    bool repeatLast(const iptv::MpegTSHead& head, const mptspack::MpegTSPacket& packet, bool gap);

    std::uint16_t minLength_;
    std::array<std::uint8_t, kMaxSection> buf_{};
    std::size_t have_ = 0;  // bytes of the section in progress in buf_
    std::size_t need_ = 0;  // its whole size, once its header is in

    // Continuity of the PID: the last payload packet, to tell a duplicate from a gap.
    bool haveLast_ = false;
    std::uint8_t lastCounter_ = 0;
    bool lastPusi_ = false;
    std::array<std::uint8_t, 184> lastData_{};

    // The packet being taken apart.
    std::optional<Section> early_;          // a section handed out before any byte is read
    std::span<const std::uint8_t> tail_;    // bytes that continue the section in progress
    std::span<const std::uint8_t> starts_;  // bytes from where new sections begin
    bool cutByStart_ = false;               // a new section begins right behind tail_

    // Whether the last packet held one good section alone (in buf_, lastSize_ bytes), behind
    // a zero pointer_field and followed by stuffing: most tables are sent so, over and over,
    // and such a packet repeated is not taken apart again.
    bool soleCandidate_ = false;  // this packet may be such a one
    int handedOut_ = 0;           // sections handed out for this packet
    bool lastSole_ = false;
    std::size_t lastSize_ = 0;
};

}  // namespace psi
