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

// When datagrams come closer together than this, a read that emptied the queue lets the next
// one wait this long first, so that it finds several datagrams instead of waking the task for
// each. Done only with a receive buffer of at least kGatherMinRcvBuf, which holds far more than
// this long of traffic at any rate a host delivers.
inline constexpr std::chrono::microseconds kGather{2000};
inline constexpr int kGatherMinRcvBuf = 8 * 1024 * 1024;

enum class ReadResult { Ok, Timeout, Cancelled, Failed };

// A UDP socket bound to one IPv4 multicast group and port, joined on one interface, from any
// source or from one source only. A read blocks for the first datagram until its wait is over,
// and ends at once when the token is cancelled. The group is left and the socket closed when
// the object goes.
class McastSocket {
  public:
    // `drops` follows this socket's kernel drop count while it is open.
    McastSocket(std::stop_token cancel, KernelDropCount& drops);
    ~McastSocket();
    McastSocket(const McastSocket&) = delete;
    McastSocket& operator=(const McastSocket&) = delete;

    // Opens the socket with address reuse, bound to the group itself so that other groups
    // joined on the same port by anything on the host are not received. Every datagram is
    // stamped with the kernel's arrival time. From here on a cancel ends the reads.
    iptv::Error Open(IPv4 group, std::uint16_t port, int receiveBuffer = kWantedRcvBuf);
    // Joins the group on the interface; with a source, for datagrams from that source only.
    iptv::Error Join(unsigned ifIndex, std::optional<IPv4> source = std::nullopt);
    // Reads up to a batch of datagrams with one call: waits up to `wait` for the first, then
    // takes what else is queued without waiting. A gathering pause (kGather) may come first.
    ReadResult ReadBatch(DatagramBatch& batch, std::chrono::milliseconds wait, iptv::Error& err);

  private:
    void noteArrivals(std::span<const Datagram> got);
    void leaveAndClose();

    int fd_ = -1;
    IPv4 group_{};
    std::optional<unsigned> joinedIf_;
    std::optional<IPv4> source_;
    KernelDropCount& drops_;
    std::stop_token cancel_;
    std::chrono::milliseconds timeoutSet_{0};  // the socket's receive time-out; 0: none
    bool mayGather_ = false;                   // the granted buffer allows it
    bool gather_ = false;                      // wait before the next read
    ArrivalTime lastArrival_{};
    // Shuts the socket for reading: a read blocked in it returns, and so does every later one.
    struct Shut {
        int fd;
        void operator()() const;
    };
    std::optional<std::stop_callback<Shut>> onCancel_;
};

}  // namespace streamfunc
