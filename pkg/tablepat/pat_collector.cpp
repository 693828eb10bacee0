/*
 * Assembles a PAT from its sections. Add files each decoded section by section_number under the
 * key of transport_stream_id, version and last_section_number. Once every slot is filled, it
 * builds a PatTable that goes in force unless its CRC_32s match those of the table in force. Known
 * lets a caller skip full decodes of sections that table already holds.
 */
#include "tablepat/pat_collector.h"

namespace tablepat {

bool PatCollector::Known(const MpegTSPAT& head) const {
    if (!current_) return false;
    const Key key = keyOf(head);
    // A table being gathered under this key is still incomplete, so its section must reach Add.
    if (gathering_ == key) return false;
    const auto& sections = current_->Sections;
    return keyOf(sections.front()) == key && head.SectNum < sections.size() &&
           sections[head.SectNum].CRC32 == head.CRC32;
}

std::shared_ptr<const PatTable> PatCollector::Add(MpegTSPAT section) {
    if (section.SectNum > section.LastSectNum) return nullptr;
    const Key key = keyOf(section);
    if (gathering_ != key) {
        gathering_ = key;
        // A new key drops the slots gathered so far; last_section_number 2 gives three empty
        // slots.
        slots_.assign(std::size_t{key.last} + 1, std::nullopt);
        filled_ = 0;
    }
    auto& slot = slots_[section.SectNum];
    // A repeated section_number replaces its slot without being counted twice.
    if (!slot) ++filled_;
    slot = std::move(section);
    if (filled_ < slots_.size()) return nullptr;

    auto table = std::make_shared<PatTable>();
    table->Sections.reserve(slots_.size());
    for (auto& s : slots_) table->Sections.push_back(std::move(*s));
    gathering_.reset();
    slots_.clear();
    filled_ = 0;
    if (current_ && current_->SameSections(*table)) return nullptr;
    current_ = std::move(table);
    return current_;
}

void PatCollector::Reset() {
    current_.reset();
    gathering_.reset();
    slots_.clear();
    filled_ = 0;
}

}  // namespace tablepat
