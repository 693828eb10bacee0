/*
 * Rebuilds PSI sections from the payloads of one PID's packets. For each packet, Push calls begin,
 * then calls next until it returns nothing. begin checks the packet for damage, duplicates,
 * counter gaps and exact repeats of a lone section. It then splits the payload into tail_, which
 * continues the section in progress, and starts_, where new sections begin. next hands out any
 * early result, then take feeds the bytes through fill, which collects a section in buf_ across
 * packets and checks its length and CRC_32.
 */
#include "psi/section_assembler.h"

#include <algorithm>

#include "iptv/crc32.h"

namespace psi {

void SectionAssembler::Reset() {
    // buf_, lastSize_ and lastData_ stay as they are; with haveLast_ and lastSole_ false they are
    // not read again.
    have_ = need_ = 0;
    haveLast_ = false;
    lastSole_ = soleCandidate_ = false;
    early_.reset();
    tail_ = starts_ = {};
    cutByStart_ = false;
}

bool SectionAssembler::isDuplicate(const iptv::MpegTSHead& head,
                                   const mptspack::MpegTSPacket& packet) const {
    // The same counter with different bytes is not a duplicate; it falls through to begin's gap
    // test.
    return haveLast_ && head.Counter == lastCounter_ && head.PUSI == lastPusi_ &&
           packet.bData == lastData_;
}

bool SectionAssembler::repeatLast(const iptv::MpegTSHead& head,
                                  const mptspack::MpegTSPacket& packet, bool gap) {
    if (!lastSole_ || gap || !head.PUSI || packet.bData != lastData_) return false;
    lastCounter_ = head.Counter;
    // No byte has entered buf_ since the lone section was handed out, so it is handed out again,
    // marked repeated, without another CRC check.
    early_ = Section{SectionResult::Good, buf_[0], {buf_.data(), lastSize_}, true};
    soleCandidate_ = true;
    // These values let next set lastSole_ again at the packet's end, so each packet in a run of
    // repeats is served this way.
    handedOut_ = 1;
    return true;
}

void SectionAssembler::begin(const iptv::MpegTSHead& head, const mptspack::MpegTSPacket& packet) {
    // Per-packet state is cleared before any early return, so no bytes of the previous packet are
    // read again.
    early_.reset();
    tail_ = starts_ = {};
    cutByStart_ = false;
    soleCandidate_ = false;
    handedOut_ = 0;
    // Adaptation only: the counter stays and there is nothing to read.
    if (!head.Payload) return;
    if (head.TEI) {
        // Nothing of a damaged packet can be trusted, not even where its sections begin.
        haveLast_ = lastSole_ = false;
        if (inSection()) {
            early_ = drop(SectionResult::TransportError);
        } else if (head.PUSI) {
            early_ = Section{SectionResult::TransportError, kUnknownTableId, {}};
        }
        return;
    }
    // The standard allows a packet to be sent twice; its bytes must be taken once.
    if (isDuplicate(head, packet)) return;
    // The counter wraps modulo 16: after 15 the expected counter is 0.
    const bool gap = haveLast_ && head.Counter != ((lastCounter_ + 1) & 0x0F);
    if (repeatLast(head, packet, gap)) return;
    lastSole_ = false;
    haveLast_ = true;
    lastCounter_ = head.Counter;
    lastPusi_ = head.PUSI;
    lastData_ = packet.bData;
    // Only the section in progress is lost; a new section may still begin in this packet if PUSI
    // is set.
    if (gap && inSection()) early_ = drop(SectionResult::Lost);

    const auto payload = packet.Payload();
    if (!head.PUSI) {
        // With no section in progress, take throws these bytes away, since their section's start
        // was never seen.
        tail_ = payload;
        return;
    }
    if (payload.empty() || payload[0] >= payload.size()) {
        // The pointer_field leads out of the packet: no section can be found in it.
        if (inSection()) early_ = drop(SectionResult::Lost);
        return;
    }
    const std::size_t pointer = payload[0];
    // Only a zero pointer, with nothing in progress and nothing reported early, can make this a
    // lone-section packet.
    soleCandidate_ = pointer == 0 && !inSection() && !early_;
    tail_ = payload.subspan(1, pointer);
    starts_ = payload.subspan(1 + pointer);
    cutByStart_ = true;
}

std::optional<Section> SectionAssembler::next() {
    if (early_) {
        const Section s = *early_;
        early_.reset();
        return s;
    }
    auto section = take();
    if (section) {
        ++handedOut_;
        // lastSize_ is kept for repeatLast; a bad section rules the packet out as a lone-section
        // packet.
        if (section->result == SectionResult::Good) lastSize_ = section->bytes.size();
        if (section->result != SectionResult::Good) soleCandidate_ = false;
    } else {
        // The packet held a lone section only if exactly one section was handed out and nothing
        // was left in progress.
        lastSole_ = soleCandidate_ && handedOut_ == 1 && !inSection();
        soleCandidate_ = false;
    }
    return section;
}

std::optional<Section> SectionAssembler::take() {
    if (!tail_.empty() && inSection()) {
        // Whatever follows the end of a section up to the pointer's target is stuffing.
        if (auto s = fill(tail_)) {
            tail_ = {};
            return s;
        }
    }
    tail_ = {};
    if (cutByStart_) {
        cutByStart_ = false;
        if (inSection()) return drop(SectionResult::Lost);
    }
    while (!starts_.empty()) {
        // 0xFF where a table_id would begin ends this packet's sections; inside a section, 0xFF is
        // ordinary data.
        if (!inSection() && starts_[0] == 0xFF) {
            starts_ = {};  // stuffing up to the end of the packet
            break;
        }
        // fill consumes starts_ as it reads, so the next call resumes right after the section just
        // returned.
        if (auto s = fill(starts_)) return s;
    }
    return std::nullopt;
}

std::optional<Section> SectionAssembler::fill(std::span<const std::uint8_t>& from) {
    while (!from.empty()) {
        // Until the header is in, only its 3 bytes are asked for, so section_length is known
        // before more is copied.
        const std::size_t want = (need_ == 0 ? kSectionHeader : need_) - have_;
        const std::size_t n = std::min(want, from.size());
        std::copy_n(from.begin(), n, buf_.begin() + static_cast<std::ptrdiff_t>(have_));
        have_ += n;
        from = from.subspan(n);
        if (need_ == 0 && have_ == kSectionHeader) {
            // section_length is the low 12 bits of bytes 1 and 2: 0xB0 0x0D gives 13, so need_
            // becomes 16.
            const std::size_t length = std::size_t{buf_[1] & 0x0Fu} << 8 | buf_[2];
            if (length > kMaxSectionLength) {
                from = {};  // where the next section would begin is unknown
                return drop(SectionResult::TooLong);
            }
            need_ = kSectionHeader + length;
        }
        if (have_ == need_) {
            const std::span<const std::uint8_t> bytes(buf_.data(), need_);
            Section s{SectionResult::Good, buf_[0], bytes};
            // A section that is too short gets no bytes view and no CRC check.
            if (need_ - kSectionHeader < minLength_) {
                s = {SectionResult::TooShort, buf_[0], {}};
            } else if (iptv::Crc32Mpeg2(bytes) != 0) {
                s.result = SectionResult::CrcError;
            }
            // Clearing have_ and need_ frees buf_ for the next section, while bytes keeps pointing
            // into it until it is overwritten.
            have_ = need_ = 0;
            return s;
        }
    }
    return std::nullopt;
}

Section SectionAssembler::drop(SectionResult why) {
    // The table_id is known only if at least one byte was collected.
    const Section s{why, inSection() ? buf_[0] : kUnknownTableId, {}};
    have_ = need_ = 0;
    return s;
}

}  // namespace psi
