#include "tsgen/sender.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iptv/udp_addr.h"

namespace tsgen {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr int kMaxBatch = 64;
// How long a full socket buffer may hold up one batch before sending gives up.
constexpr nanoseconds kSendStall = std::chrono::seconds(2);

double packetsPerSecond(double mbits) { return mbits * 1048576.0 / (kPacketSize * 8); }

// Sleeps until `t`; false when stop was requested first.
bool sleepUntil(Clock::time_point t, const std::stop_token& stop) {
    if (Clock::now() >= t) return !stop.stop_requested();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, t, [] { return false; });
    return !stop.stop_requested();
}

iptv::Error sysError(const std::string& what) {
    return iptv::Error(what + ": " + std::strerror(errno));
}

class Socket {
  public:
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    iptv::Error Open(const SendOptions& opt);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

iptv::Error Socket::Open(const SendOptions& opt) {
    auto [addr, err] = iptv::ResolveUDPAddr(opt.group);
    if (err) return iptv::Error("bad group " + opt.group + ": " + err.Message());
    const auto v4 = addr.IPv4();
    if (!v4) return iptv::Error("group must be IPv4: " + opt.group);
    const unsigned index = ::if_nametoindex(opt.interface.c_str());
    if (index == 0) return iptv::Error("no interface " + opt.interface);

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return sysError("socket");
    ip_mreqn mreq{};
    mreq.imr_ifindex = static_cast<int>(index);
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0)
        return sysError("IP_MULTICAST_IF");
    const unsigned char loop = 1;
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        return sysError("IP_MULTICAST_LOOP");
    const int ttl = opt.ttl;
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        return sysError("IP_MULTICAST_TTL");
    const int sndbuf = 4 << 20;  // room for a few milliseconds at the top rate
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<std::uint16_t>(addr.Port));
    std::memcpy(&dst.sin_addr, v4->data(), 4);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0)
        return sysError("connect " + opt.group);
    return {};
}

// Sends all `count` messages; retries while the socket buffer is full, up to kSendStall.
iptv::Error sendAll(int fd, mmsghdr* msgs, int count, const std::stop_token& stop) {
    int sent = 0;
    auto stalledSince = Clock::time_point::max();
    while (sent < count) {
        const int r = ::sendmmsg(fd, msgs + sent, static_cast<unsigned>(count - sent), 0);
        if (r > 0) {
            sent += r;
            stalledSince = Clock::time_point::max();
            continue;
        }
        if (r < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS)
            return sysError("sendmmsg");
        const auto now = Clock::now();
        stalledSince = std::min(stalledSince, now);
        if (now - stalledSince > kSendStall) return iptv::Error("sendmmsg: socket stalled");
        if (!sleepUntil(now + std::chrono::microseconds(50), stop))
            return iptv::Error("stopped with datagrams unsent");
    }
    return {};
}

}  // namespace

std::uint64_t PacketsIn(nanoseconds span, double mbits) {
    return static_cast<std::uint64_t>(std::chrono::duration<double>(span).count() *
                                      packetsPerSecond(mbits));
}

iptv::Error Validate(const SendOptions& opt) {
    if (opt.interface.empty()) return iptv::Error("interface name is empty");
    if (!(opt.mbits > 0) || opt.mbits > 100000)
        return iptv::Error("bitrate must be in (0, 100000] Mbit/s");
    if (opt.ttl < 0 || opt.ttl > 255) return iptv::Error("TTL must be 0..255");
    if (opt.duration < nanoseconds::zero()) return iptv::Error("duration must not be negative");
    if (opt.pause &&
        (opt.pause->at < nanoseconds::zero() || opt.pause->length <= nanoseconds::zero()))
        return iptv::Error("pause needs a start >= 0 and a positive length");
    return {};
}

SendResult Send(Generator& gen, const SendOptions& opt, std::stop_token stop) {
    SendResult res;
    if ((res.error = Validate(opt))) return res;
    const std::uint64_t maxPackets = gen.GetConfig().maxPackets;
    if (opt.duration == nanoseconds::zero() && maxPackets == 0) {
        res.error = iptv::Error("give a duration or a packet count");
        return res;
    }
    Socket sock;
    if ((res.error = sock.Open(opt))) return res;

    const double pps = packetsPerSecond(opt.mbits);
    const int batch = std::clamp(static_cast<int>(pps / 1000 / gen.GetConfig().perDatagram), 1,
                                 kMaxBatch);  // about a millisecond of traffic
    std::vector<std::array<std::uint8_t, kMaxDatagram>> bufs(static_cast<std::size_t>(batch));
    std::array<iovec, kMaxBatch> iov{};
    std::array<mmsghdr, kMaxBatch> msgs{};
    for (int i = 0; i < batch; ++i) {
        iov[i].iov_base = bufs[i].data();
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }

    const auto start = Clock::now();
    // A packet-count run is bounded in time too: twice its paced length plus slack.
    nanoseconds limit = opt.duration;
    if (limit == nanoseconds::zero()) {
        limit = std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double>(2.0 * double(maxPackets) / pps + 10));
        if (opt.pause) limit += opt.pause->length;
    }
    nanoseconds shift{0};  // the pause moves the rest of the schedule back
    bool paused = false;
    const std::uint64_t packets0 = gen.GetStats().packets;
    for (;;) {
        const auto sched = std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double>(double(gen.GetStats().packets - packets0) / pps));
        if (opt.pause && !paused && sched + shift >= opt.pause->at) {
            paused = true;
            shift += opt.pause->length;
        }
        const auto due = start + shift + sched;
        if (due - start >= limit || Clock::now() - start >= limit) break;
        if (!sleepUntil(due, stop)) break;

        int n = 0;
        for (; n < batch; ++n) {
            const auto len = gen.Next(std::span<std::uint8_t, kMaxDatagram>(bufs[n]));
            if (!len) break;
            iov[n].iov_len = *len;
            res.bytes += *len;
        }
        if (n == 0) break;
        if ((res.error = sendAll(sock.fd(), msgs.data(), n, stop))) break;
        res.datagrams += static_cast<std::uint64_t>(n);
    }
    res.elapsed = Clock::now() - start;
    return res;
}

}  // namespace tsgen
