/*
 * Paces generated transport-stream datagrams onto one IPv4 multicast socket, each flow at the
 * given bitrate. SendFlows checks the options, opens a Socket that resolves every flow's group,
 * picks the interface, enables loopback, sets the TTL, optionally binds a source, and connects
 * when there is a single flow. It then loops: it derives when the next packet is due from the
 * packets the generators have produced so far, sleeps until then, fills up to `slots` buffers by
 * taking each flow's batch in turn, and hands them to sendAll, which retries sendmmsg while the
 * buffer is full. The schedule therefore relies on each generator's GetStats().packets growing as
 * Next is called. Send wraps one generator as a one-element flow list.
 */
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

// Caps both a flow's batch per turn and the messages given to one sendmmsg call; the iovec and
// mmsghdr arrays are sized by it.
constexpr int kMaxBatch = 64;
// How long a full socket buffer may hold up one batch before sending gives up.
constexpr nanoseconds kSendStall = std::chrono::seconds(2);

// Mbit/s to transport packets per second, with 1 Mbit = 1,048,576 bits; with kPacketSize 188, 10
// Mbit/s gives 10485760 / 1504 ≈ 6972 packets per second.
double packetsPerSecond(double mbits) { return mbits * 1048576.0 / (kPacketSize * 8); }

// Sleeps until `t`; false when stop was requested first.
bool sleepUntil(Clock::time_point t, const std::stop_token& stop) {
    // A deadline already passed returns at once, but still reports a stop that was already
    // requested.
    if (Clock::now() >= t) return !stop.stop_requested();
    // The mutex and condition variable are local and never notified, so the wait ends only at `t`
    // or when the stop request wakes the interruptible wait_until; the always-false predicate
    // keeps spurious wakeups from ending it early.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, t, [] { return false; });
    return !stop.stop_requested();
}

// Reads errno when called, so it must come straight after the failing system call.
iptv::Error sysError(const std::string& what) {
    return iptv::Error(what + ": " + std::strerror(errno));
}

// On failure `to` is left untouched, because both checks return before it is written; the port is
// stored in network byte order.
iptv::Error resolveGroup(const std::string& group, sockaddr_in& to) {
    auto [addr, err] = iptv::ResolveUDPAddr(group);
    if (err) return iptv::Error("bad group " + group + ": " + err.Message());
    const auto v4 = addr.IPv4();
    if (!v4) return iptv::Error("group must be IPv4: " + group);
    to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(addr.Port));
    std::memcpy(&to.sin_addr, v4->data(), 4);
    return {};
}

// A socket sending to the flows' groups: connected to the group when there is one, so that
// the kernel looks the route up once; otherwise each message names its group.
class Socket {
  public:
    // Open may fail after creating the socket, so the descriptor is released here rather than in
    // Open.
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    iptv::Error Open(const SendOptions& opt, std::span<const Flow> flows);
    int fd() const { return fd_; }
    // The address to put into a message for flow i; null when the socket is connected.
    sockaddr_in* To(std::size_t i) { return connected_ ? nullptr : &to_[i]; }

  private:
    // -1 until Open creates the socket.
    int fd_ = -1;
    // True only after Open connected to the single flow's group.
    bool connected_ = false;
    // One resolved address per flow, indexed like the flows.
    std::vector<sockaddr_in> to_;
};

iptv::Error Socket::Open(const SendOptions& opt, std::span<const Flow> flows) {
    // All groups are resolved before the socket exists, so a bad group fails without opening
    // anything.
    to_.resize(flows.size());
    for (std::size_t i = 0; i < flows.size(); ++i) {
        if (auto err = resolveGroup(flows[i].group, to_[i])) return err;
    }
    // if_nametoindex returns 0 for an unknown name.
    const unsigned index = ::if_nametoindex(opt.interface.c_str());
    if (index == 0) return iptv::Error("no interface " + opt.interface);

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return sysError("socket");
    // Only the index is set, so the outgoing interface is chosen by index with no local address.
    ip_mreqn mreq{};
    mreq.imr_ifindex = static_cast<int>(index);
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) != 0)
        return sysError("IP_MULTICAST_IF");
    // Loopback is on, so receivers on this host, including on lo, see the datagrams.
    const unsigned char loop = 1;
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        return sysError("IP_MULTICAST_LOOP");
    const int ttl = opt.ttl;
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        return sysError("IP_MULTICAST_TTL");
    // The result is not checked; the kernel may also cap the size, and sending still works with a
    // smaller buffer.
    const int sndbuf = 4 << 20;  // room for a few milliseconds at the top rate
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // The port stays 0, so binding fixes only the source address and the kernel picks the port.
    if (!opt.source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, opt.source.c_str(), &from.sin_addr) != 1)
            return iptv::Error("source must be an IPv4 address: " + opt.source);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return sysError("bind " + opt.source);
    }
    // With several flows the socket stays unconnected and each message names its group through To.
    if (flows.size() == 1) {
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to_[0]), sizeof to_[0]) != 0)
            return sysError("connect " + flows[0].group);
        connected_ = true;
    }
    return {};
}

// Sends all `count` messages; retries while the socket buffer is full, up to kSendStall.
iptv::Error sendAll(int fd, mmsghdr* msgs, int count, const std::stop_token& stop) {
    // stalledSince at max means not stalled; any progress resets it, so the 2 s limit applies only
    // to an unbroken stretch of failed attempts.
    int sent = 0;
    auto stalledSince = Clock::time_point::max();
    while (sent < count) {
        const int r = ::sendmmsg(fd, msgs + sent, static_cast<unsigned>(count - sent), 0);
        if (r > 0) {
            sent += r;
            stalledSince = Clock::time_point::max();
            continue;
        }
        // EINTR, EAGAIN and ENOBUFS are treated as a full or interrupted send and retried; a
        // return of 0 takes the same retry path.
        if (r < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS)
            return sysError("sendmmsg");
        const auto now = Clock::now();
        stalledSince = std::min(stalledSince, now);
        // For example, a buffer full since time t0 is retried every 50 µs until more than 2 s have
        // passed since t0.
        if (now - stalledSince > kSendStall) return iptv::Error("sendmmsg: socket stalled");
        // A stop requested during the short wait abandons the datagrams not yet accepted.
        if (!sleepUntil(now + std::chrono::microseconds(50), stop))
            return iptv::Error("stopped with datagrams unsent");
    }
    return {};
}

}  // namespace

// Truncates toward zero; for example 100 ms at 10 Mbit/s gives 0.1 × 6972 ≈ 697 packets.
std::uint64_t PacketsIn(nanoseconds span, double mbits) {
    return static_cast<std::uint64_t>(std::chrono::duration<double>(span).count() *
                                      packetsPerSecond(mbits));
}

// `!(opt.mbits > 0)` also rejects NaN. A zero duration passes here; SendFlows checks it against
// the packet counts.
iptv::Error Validate(const SendOptions& opt) {
    if (opt.interface.empty()) return iptv::Error("interface name is empty");
    if (!(opt.mbits > 0) || opt.mbits > 100000)
        return iptv::Error("bitrate must be in (0, 100000] Mbit/s");
    if (opt.ttl < 0 || opt.ttl > 255) return iptv::Error("TTL must be 0..255");
    if (opt.duration < nanoseconds::zero()) return iptv::Error("duration must not be negative");
    if (opt.pause &&
        (opt.pause->at < nanoseconds::zero() || opt.pause->length <= nanoseconds::zero()))
        return iptv::Error("pause needs a start >= 0 and a positive length");
    if (opt.burst < nanoseconds::zero()) return iptv::Error("burst must not be negative");
    return {};
}

// The flow lives on this stack frame, which is enough because SendFlows does not keep the span.
SendResult Send(Generator& gen, const SendOptions& opt, std::stop_token stop) {
    const Flow flow{&gen, opt.group};
    return SendFlows({&flow, 1}, opt, std::move(stop));
}

SendResult SendFlows(std::span<const Flow> flows, const SendOptions& opt, std::stop_token stop) {
    SendResult res;
    if ((res.error = Validate(opt))) return res;
    if (flows.empty()) {
        res.error = iptv::Error("no group to send to");
        return res;
    }
    // A maxPackets of 0 means the generator has no packet limit, so such a run needs a duration.
    std::uint64_t maxPackets = 0;  // of the longest flow
    bool endless = false;          // some flow has no packet count
    for (const Flow& f : flows) {
        maxPackets = std::max(maxPackets, f.gen->GetConfig().maxPackets);
        endless = endless || f.gen->GetConfig().maxPackets == 0;
    }
    if (opt.duration == nanoseconds::zero() && endless) {
        res.error = iptv::Error("give a duration or a packet count");
        return res;
    }
    Socket sock;
    if ((res.error = sock.Open(opt, flows))) return res;

    // Every flow gets the full opt.mbits, so the socket carries flows × mbits in total.
    const double pps = packetsPerSecond(opt.mbits);  // of each flow
    std::vector<int> batch(flows.size());            // a flow's datagrams per turn
    int slots = 0;  // datagrams sent with one call: a turn's, at most kMaxBatch
    for (std::size_t i = 0; i < flows.size(); ++i) {
        // For example, 10 Mbit/s is about 6.97 packets per ms; with 7 packets per datagram that
        // truncates to 0 and is clamped to 1. At 100 Mbit/s it gives 69.7 / 7 → 9 datagrams.
        batch[i] = std::clamp(static_cast<int>(pps / 1000 / flows[i].gen->GetConfig().perDatagram),
                              1, kMaxBatch);  // about a millisecond of traffic
        // For example, three flows with batches of 30 give 64 slots, so one turn takes two
        // sendmmsg calls.
        slots = std::min(slots + batch[i], kMaxBatch);
    }
    // Only the buffers a turn uses: the largest datagram makes each one big.
    std::vector<std::array<std::uint8_t, kMaxDatagram>> bufs(static_cast<std::size_t>(slots));
    std::array<iovec, kMaxBatch> iov{};
    std::array<mmsghdr, kMaxBatch> msgs{};
    // Each slot's iovec is tied to its own buffer once; length and destination are set for every
    // datagram.
    for (int i = 0; i < slots; ++i) {
        iov[i].iov_base = bufs[i].data();
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int pending = 0;
    // Datagrams are counted only when the whole batch was accepted. pending is reset either way,
    // so a failed batch is not resent.
    const auto flush = [&] {
        iptv::Error err = sendAll(sock.fd(), msgs.data(), pending, stop);
        if (!err) res.datagrams += static_cast<std::uint64_t>(pending);
        pending = 0;
        return err;
    };
    // The schedule follows generated transport packets, not datagrams, so the packets per datagram
    // do not change the rate.
    const auto packetsSent = [&] {
        std::uint64_t n = 0;
        for (const Flow& f : flows) n += f.gen->GetStats().packets;
        return n;
    };

    const auto start = Clock::now();
    // A packet-count run is bounded in time too: twice its paced length plus slack.
    nanoseconds limit = opt.duration;
    // For example, maxPackets 6972 at 10 Mbit/s (about 6972 packets per second) gives 2 × 1 + 10 =
    // 12 s, plus the pause length if a pause is set.
    if (limit == nanoseconds::zero()) {
        limit = std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double>(2.0 * double(maxPackets) / pps + 10));
        if (opt.pause) limit += opt.pause->length;
    }
    // Added once, so every due time after the pause moves back by its length.
    nanoseconds shift{0};  // the pause moves the rest of the schedule back
    bool paused = false;
    // The generators may already have counts, so the schedule starts from zero.
    const std::uint64_t packets0 = packetsSent();
    const double totalPps = pps * double(flows.size());
    std::vector<bool> done(flows.size(), false);
    for (;;) {
        // When the packets generated so far would be done at the total rate; for example, 3486
        // packets at 6972 packets per second gives 0.5 s.
        auto sched = std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double>(double(packetsSent() - packets0) / totalPps));
        // In bursts a packet is due at the start of its burst.
        if (opt.burst > nanoseconds::zero()) sched -= sched % opt.burst;
        // Fires once, when the schedule reaches pause->at; with at = 5 s and length = 2 s, the
        // batch due at 5 s goes out at 7 s.
        if (opt.pause && !paused && sched + shift >= opt.pause->at) {
            paused = true;
            shift += opt.pause->length;
        }
        const auto due = start + shift + sched;
        // Both the planned time and the real clock are checked, so a late sender still stops at
        // the limit, pause included.
        if (due - start >= limit || Clock::now() - start >= limit) break;
        // A stop request ends the run without sending this turn.
        if (!sleepUntil(due, stop)) break;

        // Stays false only when no flow produced a datagram, that is, when every flow is done.
        bool any = false;
        for (std::size_t f = 0; f < flows.size() && !res.error; ++f) {
            // pending carries on across flows, so one turn can fill the slots with several flows'
            // datagrams.
            for (int k = 0; k < batch[f] && !done[f]; ++k) {
                // Next writes into the slot at `pending`; an empty result marks the flow finished
                // for the rest of the run.
                const auto len =
                    flows[f].gen->Next(std::span<std::uint8_t, kMaxDatagram>(bufs[pending]));
                if (!len) {
                    done[f] = true;
                    break;
                }
                iov[pending].iov_len = *len;
                // To returns null on a connected socket; the name length is then 0.
                msgs[pending].msg_hdr.msg_name = sock.To(f);
                msgs[pending].msg_hdr.msg_namelen = sock.To(f) ? sizeof(sockaddr_in) : 0;
                // Bytes are added as each datagram is generated, while datagrams are added only
                // after flush succeeds.
                res.bytes += *len;
                any = true;
                // Slots are full, so they are sent mid-turn and reused.
                if (++pending == slots) res.error = flush();
                if (res.error) break;
            }
        }
        // Sends the turn's remainder before the next sleep.
        if (!res.error && pending > 0) res.error = flush();
        if (res.error || !any) break;
    }
    // Wall time from start, including any pause.
    res.elapsed = Clock::now() - start;
    return res;
}

}  // namespace tsgen
