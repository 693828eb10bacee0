#pragma once

#include <bitset>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace stream {

// A locked register of PIDs in insertion order, each at most once.
class ActivePIDStruct {
  public:
    bool IsActive(std::uint16_t pid) const;
    void Add(std::uint16_t pid);
    void Del(std::uint16_t pid);
    // Leaves the register holding exactly PID 0.
    void Clear();
    bool Empty() const;
    // The same test without the lock, for the register's only writer (the receive task), which
    // runs it for every packet; nothing can change the register under that task. A bit per
    // PID answers it in one look.
    bool isActiveUnlocked(std::uint16_t pid) const { return bits_[pid & 0x1FFF]; }
    std::vector<std::uint16_t> PIDs() const;

  private:
    std::vector<std::uint16_t> PID_;
    std::bitset<8192> bits_;  // the same PIDs, one bit each
    mutable std::shared_mutex mut_;
};

}  // namespace stream
