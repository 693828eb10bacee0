#include "streamfunc/mcast_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace streamfunc {
namespace {

iptv::Error errnoError(const char* what) {
    return iptv::Error(std::string(what) + ": " + std::strerror(errno));
}

in_addr toInAddr(IPv4 a) {
    in_addr addr{};
    std::memcpy(&addr.s_addr, a.data(), 4);
    return addr;
}

sockaddr_in toSockAddr(IPv4 a, std::uint16_t port = 0) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = toInAddr(a);
    return sa;
}

bool isMulticast(IPv4 a) { return (a[0] & 0xF0) == 0xE0; }

group_source_req sourceRequest(unsigned ifIndex, IPv4 group, IPv4 source) {
    group_source_req req{};
    req.gsr_interface = ifIndex;
    const sockaddr_in g = toSockAddr(group);
    const sockaddr_in s = toSockAddr(source);
    std::memcpy(&req.gsr_group, &g, sizeof g);
    std::memcpy(&req.gsr_source, &s, sizeof s);
    return req;
}

}  // namespace

// Shutting down an unconnected UDP socket fails with ENOTCONN, yet marks it shut for reading
// and wakes its readers all the same.
void McastSocket::Shut::operator()() const { ::shutdown(fd, SHUT_RD); }

McastSocket::McastSocket(std::stop_token cancel, KernelDropCount& drops)
    : drops_(drops), cancel_(std::move(cancel)) {}

McastSocket::~McastSocket() {
    onCancel_.reset();  // before the close, so the callback never meets a closed descriptor
    leaveAndClose();
}

iptv::Error McastSocket::Open(IPv4 group, std::uint16_t port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return errnoError("socket");
    drops_.Attach(fd_);
    group_ = group;
    const int on = 1;
    const int off = 0;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        return errnoError("setsockopt SO_REUSEADDR");
    }
    // The receive buffer: forced past the system limit where we may, asked for otherwise.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) < 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    int granted = 0;
    socklen_t len = sizeof granted;
    // The kernel reports twice the usable size it granted.
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) granted = 0;
    mayGather_ = granted / 2 >= kGatherMinRcvBuf;
    if (granted / 2 < receiveBuffer) {
        std::printf("Receive buffer: the kernel granted %d bytes of %d asked\n", granted / 2,
                    receiveBuffer);
        std::fflush(stdout);
    }
    // Every datagram then carries the socket's drop count and the kernel's arrival time.
    ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    if (::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) < 0) {
        return errnoError("setsockopt SO_TIMESTAMPNS");
    }
    if (isMulticast(group)) ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);

    const sockaddr_in sa = toSockAddr(group, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
        return errnoError("bind");
    }
    onCancel_.emplace(cancel_, Shut{fd_});
    return {};
}

iptv::Error McastSocket::Join(unsigned ifIndex, std::optional<IPv4> source) {
    if (source) {
        const group_source_req req = sourceRequest(ifIndex, group_, *source);
        if (::setsockopt(fd_, IPPROTO_IP, MCAST_JOIN_SOURCE_GROUP, &req, sizeof req) < 0) {
            return errnoError("join multicast group from source");
        }
    } else {
        ip_mreqn req{};
        req.imr_multiaddr = toInAddr(group_);
        req.imr_ifindex = static_cast<int>(ifIndex);
        if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) < 0) {
            return errnoError("join multicast group");
        }
    }
    joinedIf_ = ifIndex;
    source_ = source;
    return {};
}

void McastSocket::leaveAndClose() {
    if (fd_ < 0) return;
    if (joinedIf_ && source_) {
        const group_source_req req = sourceRequest(*joinedIf_, group_, *source_);
        ::setsockopt(fd_, IPPROTO_IP, MCAST_LEAVE_SOURCE_GROUP, &req, sizeof req);
    } else if (joinedIf_) {
        ip_mreqn req{};
        req.imr_multiaddr = toInAddr(group_);
        req.imr_ifindex = static_cast<int>(*joinedIf_);
        ::setsockopt(fd_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);
    }
    joinedIf_.reset();
    drops_.Detach();
    ::close(fd_);
    fd_ = -1;
}

// Whether to gather before the next read: the queue was emptied, and the datagrams of this
// read came, on average since the one before them, closer together than kGather.
void McastSocket::noteArrivals(std::span<const Datagram> got) {
    if (got.empty()) return;
    const auto spacing = (got.back().arrival - lastArrival_) / got.size();
    gather_ = mayGather_ && got.size() < kBatchCapacity && spacing < kGather;
    lastArrival_ = got.back().arrival;
}

ReadResult McastSocket::ReadBatch(DatagramBatch& batch, std::chrono::milliseconds wait,
                                  iptv::Error& err) {
    static const iptv::Error timeout("read udp: i/o timeout");
    static const iptv::Error cancelled("read udp: cancelled");
    // The time-out is the socket's own, so a read needs no clock; it changes only with the
    // status, not from read to read.
    if (wait != timeoutSet_) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wait);
        const timeval tv{static_cast<time_t>(secs.count()),
                         static_cast<suseconds_t>((wait - secs).count() * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        timeoutSet_ = wait;
    }
    if (gather_) std::this_thread::sleep_for(kGather);
    for (;;) {
        const int got =
            ::recvmmsg(fd_, batch.PrepareRead(), kBatchCapacity, MSG_WAITFORONE, nullptr);
        // A shut socket returns at once, with what looks like an empty datagram.
        if (cancel_.stop_requested()) {
            err = cancelled;
            return ReadResult::Cancelled;
        }
        if (got >= 0) {
            batch.Collect(static_cast<std::size_t>(got));
            if (const auto count = batch.KernelDropCount()) drops_.Observe(*count);
            noteArrivals(batch.Received());
            return ReadResult::Ok;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            err = timeout;
            return ReadResult::Timeout;
        }
        err = errnoError("read udp");
        return ReadResult::Failed;
    }
}

}  // namespace streamfunc
