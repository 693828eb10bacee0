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

in_addr toInAddr(std::array<std::uint8_t, 4> a) {
    in_addr addr{};
    std::memcpy(&addr.s_addr, a.data(), 4);
    return addr;
}

bool isMulticast(std::array<std::uint8_t, 4> a) { return (a[0] & 0xF0) == 0xE0; }

}  // namespace

void McastSocket::Wake::operator()() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto rc = ::write(fd, &one, sizeof one);
}

McastSocket::McastSocket(std::stop_token cancel) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) onCancel_.emplace(std::move(cancel), Wake{wakeFd_});
}

McastSocket::~McastSocket() {
    leaveAndClose();
    onCancel_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

iptv::Error McastSocket::Open(std::array<std::uint8_t, 4> group, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return errnoError("socket");
    group_ = group;
    const int on = 1;
    const int off = 0;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return errnoError("setsockopt SO_REUSEADDR");

    // A large receive buffer: forced past the system limit where we may, asked for otherwise.
    int want = kWantedRcvBuf;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) < 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    }
    int granted = 0;
    socklen_t len = sizeof granted;
    // The kernel reports twice the usable size it granted.
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0 && granted / 2 < want) {
        std::printf("Receive buffer: the kernel granted %d bytes of %d asked\n", granted / 2, want);
        std::fflush(stdout);
    }
    // Lets every read report how many datagrams the kernel dropped for this socket.
    ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    if (isMulticast(group)) ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = toInAddr(group);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) return errnoError("bind");
    return {};
}

iptv::Error McastSocket::Join(unsigned ifIndex) {
    ip_mreqn req{};
    req.imr_multiaddr = toInAddr(group_);
    req.imr_ifindex = static_cast<int>(ifIndex);
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) < 0) {
        return errnoError("join multicast group");
    }
    joinedIf_ = ifIndex;
    return {};
}

void McastSocket::leaveAndClose() {
    if (fd_ < 0) return;
    if (joinedIf_) {
        ip_mreqn req{};
        req.imr_multiaddr = toInAddr(group_);
        req.imr_ifindex = static_cast<int>(*joinedIf_);
        ::setsockopt(fd_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);
        joinedIf_.reset();
    }
    ::close(fd_);
    fd_ = -1;
}

ReadResult McastSocket::Read(std::span<std::uint8_t> buf, std::chrono::steady_clock::time_point deadline,
                             std::size_t& n, iptv::Error& err) {
    static const iptv::Error timeout("read udp: i/o timeout");
    static const iptv::Error cancelled("read udp: cancelled");
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    iovec iov{buf.data(), buf.size()};
    for (;;) {
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (got >= 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t dropped = 0;
                    std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                    drops_ = dropped;
                }
            }
            // A datagram longer than the buffer is reported with its truncated length.
            n = static_cast<std::size_t>(got);
            return ReadResult::Ok;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            err = errnoError("read udp");
            return ReadResult::Failed;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
    }
}

}  // namespace streamfunc
