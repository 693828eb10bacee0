/*
 * Keeps a PID register twice over, as an insertion-ordered vector and an 8192-bit set, and changes
 * both together under the writer lock. The locked readers use the vector, while the header's
 * unlocked test reads only the bit set.
 */
#include "stream/active_pid.h"

#include <algorithm>
#include <mutex>

namespace stream {

bool ActivePIDStruct::IsActive(std::uint16_t pid) const {
    std::shared_lock lock(mut_);
    return std::find(PID_.begin(), PID_.end(), pid) != PID_.end();
}

void ActivePIDStruct::Add(std::uint16_t pid) {
    std::unique_lock lock(mut_);
    if (std::find(PID_.begin(), PID_.end(), pid) == PID_.end()) PID_.push_back(pid);
    // The bit is indexed by the low 13 bits of the PID, the same mask the unlocked test applies.
    bits_.set(pid & 0x1FFF);
}

void ActivePIDStruct::Del(std::uint16_t pid) {
    std::unique_lock lock(mut_);
    if (auto it = std::find(PID_.begin(), PID_.end(), pid); it != PID_.end()) PID_.erase(it);
    bits_.reset(pid & 0x1FFF);
}

void ActivePIDStruct::Clear() {
    std::unique_lock lock(mut_);
    if (PID_.empty()) PID_.reserve(5);
    // Replaces every entry with a single PID 0, which matches bit 0 being set below.
    PID_.assign(1, 0);
    bits_.reset();
    bits_.set(0);
}

bool ActivePIDStruct::Empty() const {
    std::shared_lock lock(mut_);
    return PID_.empty();
}

std::vector<std::uint16_t> ActivePIDStruct::PIDs() const {
    std::shared_lock lock(mut_);
    return PID_;
}

}  // namespace stream
