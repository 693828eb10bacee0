#include "streamfunc/mcast_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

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

void McastSocket::Wake::operator()() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto rc = ::write(fd, &one, sizeof one);
}

McastSocket::McastSocket(std::stop_token cancel, KernelDropCount& drops) : drops_(drops) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) onCancel_.emplace(std::move(cancel), Wake{wakeFd_});
}

McastSocket::~McastSocket() {
    leaveAndClose();
    onCancel_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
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
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0 &&
        granted / 2 < receiveBuffer) {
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

ReadResult McastSocket::ReadBatch(DatagramBatch& batch,
                                  std::chrono::steady_clock::time_point deadline,
                                  iptv::Error& err) {
    // After a short batch the queue was empty a moment ago: wait first instead of asking.
    bool wait = !queueMayHoldMore_;
    for (;;) {
        if (wait) {
            if (const auto r = waitReadable(deadline, err); r != ReadResult::Ok) return r;
        }
        const int got = ::recvmmsg(fd_, batch.PrepareRead(), kBatchCapacity, MSG_DONTWAIT, nullptr);
        if (got > 0) {
            batch.Collect(static_cast<std::size_t>(got));
            if (const auto count = batch.KernelDropCount()) drops_.Observe(*count);
            queueMayHoldMore_ = static_cast<std::size_t>(got) == kBatchCapacity;
            return ReadResult::Ok;
        }
        if (errno == EINTR) {
            wait = false;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            err = errnoError("read udp");
            return ReadResult::Failed;
        }
        wait = true;
    }
}

// Ok when the socket may be read: it is readable, or the wait was interrupted.
ReadResult McastSocket::waitReadable(std::chrono::steady_clock::time_point deadline,
                                     iptv::Error& err) {
    static const iptv::Error timeout("read udp: i/o timeout");
    static const iptv::Error cancelled("read udp: cancelled");
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        err = timeout;
        return ReadResult::Timeout;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
        err = errnoError("poll");
        return ReadResult::Failed;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        err = cancelled;
        return ReadResult::Cancelled;
    }
    if (ready == 0) {
        err = timeout;
        return ReadResult::Timeout;
    }
    return ReadResult::Ok;
}

}  // namespace streamfunc
