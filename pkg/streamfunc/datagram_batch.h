#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

namespace streamfunc {

// When the kernel received a datagram: CLOCK_REALTIME in nanoseconds.
using ArrivalTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The largest payload of a UDP datagram over IPv4.
inline constexpr std::size_t kMaxUdpPayload = 65507;
// Datagrams taken from the socket by one read.
inline constexpr std::size_t kBatchCapacity = 64;

// One datagram of a batch, valid until the next read into the batch.
struct Datagram {
    std::span<const std::uint8_t> bytes;
    ArrivalTime arrival;
};

// The memory of a batched read: room for kBatchCapacity datagrams of up to kMaxUdpPayload bytes,
// with their message headers and control data. Allocated once, as one mapping whose pages the
// kernel backs only when a datagram first reaches them: short datagrams cost a page or so per
// slot, however large the room.
class DatagramBatch {
  public:
    DatagramBatch();
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // kBatchCapacity message headers ready for recvmmsg.
    mmsghdr* PrepareRead();
    // Takes in the first `count` messages a read filled: their bytes, arrival times and the
    // kernel's drop count.
    void Collect(std::size_t count);

    std::span<const Datagram> Received() const { return {received_.data(), count_}; }
    // The socket's drop count as the kernel stamped it on the latest datagram that carried it
    // (SO_RXQ_OVFL stamps only while the count is above zero).
    std::optional<std::uint32_t> KernelDropCount() const { return drops_; }

  private:
    // Each slot starts on a page of its own.
    static constexpr std::size_t kSlotSize = 64 * 1024;
    static_assert(kSlotSize >= kMaxUdpPayload);
    static constexpr std::size_t kRegionSize = kSlotSize * kBatchCapacity;
    struct Control {
        alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(timespec)) +
                                             CMSG_SPACE(sizeof(std::uint32_t))];
    };

    std::uint8_t* region_ = nullptr;
    std::array<iovec, kBatchCapacity> iov_{};
    std::array<Control, kBatchCapacity> control_{};
    std::array<mmsghdr, kBatchCapacity> msgs_{};
    std::array<Datagram, kBatchCapacity> received_{};
    std::size_t count_ = 0;
    std::optional<std::uint32_t> drops_;
};

}  // namespace streamfunc
