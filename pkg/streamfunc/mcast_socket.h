#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "iptv/error.h"

namespace streamfunc {

// The receive buffer asked of the kernel, so that short pauses of the receive task at high
// rates do not overflow the socket.
inline constexpr int kWantedRcvBuf = 16 * 1024 * 1024;

enum class ReadResult { Ok, Timeout, Cancelled, Failed };

// A UDP socket bound to one IPv4 multicast group and port, joined on one interface.
// A read waits for a datagram until its deadline and wakes at once when the token is
// cancelled. The group is left and the socket closed when the object goes.
class McastSocket {
public:
    explicit McastSocket(std::stop_token cancel);
    ~McastSocket();
    McastSocket(const McastSocket&) = delete;
    McastSocket& operator=(const McastSocket&) = delete;

    // Opens the socket with address reuse, bound to the group itself so that other groups
    // joined on the same port by anything on the host are not received.
    iptv::Error Open(std::array<std::uint8_t, 4> group, std::uint16_t port);
    iptv::Error Join(unsigned ifIndex);
    ReadResult Read(std::span<std::uint8_t> buf, std::chrono::steady_clock::time_point deadline,
                    std::size_t& n, iptv::Error& err);
    // Datagrams the kernel dropped for this socket (receive buffer full), as last reported.
    std::uint64_t Drops() const { return drops_; }

private:
    void leaveAndClose();

    int fd_ = -1;
    int wakeFd_ = -1;
    std::array<std::uint8_t, 4> group_{};
    std::optional<unsigned> joinedIf_;
    std::uint64_t drops_ = 0;
    struct Wake {
        int fd;
        void operator()() const;
    };
    std::optional<std::stop_callback<Wake>> onCancel_;
};

}  // namespace streamfunc
