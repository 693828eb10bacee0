#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "iptv/error.h"
#include "streamfunc/datagram_batch.h"
#include "streamfunc/kernel_drops.h"

namespace streamfunc {

// The receive buffer asked of the kernel, so that short pauses of the receive task at high
// rates do not overflow the socket.
inline constexpr int kWantedRcvBuf = 16 * 1024 * 1024;

using IPv4 = std::array<std::uint8_t, 4>;

enum class ReadResult { Ok, Timeout, Cancelled, Failed };

// A UDP socket bound to one IPv4 multicast group and port, joined on one interface, from any
// source or from one source only. A read waits for the first datagram until its deadline and
// wakes at once when the token is cancelled. The group is left and the socket closed when the
// object goes.
class McastSocket {
  public:
    // `drops` follows this socket's kernel drop count while it is open.
    McastSocket(std::stop_token cancel, KernelDropCount& drops);
    ~McastSocket();
    McastSocket(const McastSocket&) = delete;
    McastSocket& operator=(const McastSocket&) = delete;

    // Opens the socket with address reuse, bound to the group itself so that other groups
    // joined on the same port by anything on the host are not received. Every datagram is
    // stamped with the kernel's arrival time.
    iptv::Error Open(IPv4 group, std::uint16_t port, int receiveBuffer = kWantedRcvBuf);
    // Joins the group on the interface; with a source, for datagrams from that source only.
    iptv::Error Join(unsigned ifIndex, std::optional<IPv4> source = std::nullopt);
    // Reads up to a batch of datagrams: waits for the first until `deadline`, then takes what
    // else is queued without waiting.
    ReadResult ReadBatch(DatagramBatch& batch, std::chrono::steady_clock::time_point deadline,
                         iptv::Error& err);

  private:
    ReadResult waitReadable(std::chrono::steady_clock::time_point deadline, iptv::Error& err);
    void leaveAndClose();

    int fd_ = -1;
    int wakeFd_ = -1;
    IPv4 group_{};
    std::optional<unsigned> joinedIf_;
    std::optional<IPv4> source_;
    KernelDropCount& drops_;
    // A full batch suggests more is queued; after a short one the queue was just emptied.
    bool queueMayHoldMore_ = false;
    struct Wake {
        int fd;
        void operator()() const;
    };
    std::optional<std::stop_callback<Wake>> onCancel_;
};

}  // namespace streamfunc
