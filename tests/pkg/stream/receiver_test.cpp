// The receive loop on real multicast sockets: settings, datagram lengths, damaged packets,
// cancellation, join failures and group filtering.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "netns.h"
#include "offline_stream.h"
#include "running_stream.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"

namespace {

using namespace streamtest;

// Null packets (PID 8191) with good headers.
std::vector<std::uint8_t> nullPackets(std::size_t count) {
    std::vector<std::uint8_t> d(count * 188, 0xFF);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = d.data() + i * 188;
        p[0] = 0x47;
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = 0x10;
    }
    return d;
}

// A plain UDP socket that sends through lo to a group in the private namespace, from the
// address the kernel picks or from the one it is bound to.
class RawSender {
  public:
    explicit RawSender(const char* source = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        ip_mreqn req{};
        req.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &req, sizeof req);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
        }
    }
    ~RawSender() { ::close(fd_); }
    bool Bound() const { return bound_; }
    void Send(const char* group, int port, const std::vector<std::uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, group, &to.sin_addr);
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// Runs `during` while the test holds the stream-wide counter's lock: the receive task stops at
// its first count, and what is sent meanwhile queues up in the socket (or overflows it). Once
// the lock is let go, the task reads the queue in full batches.
void whileReceiverStopped(stream::IptvStream& s, const RawSender& tx, const char* group,
                          const std::function<void()>& during) {
    s.StreamStatus.CountPkt.Update([&](std::uint64_t&, std::uint64_t&) {
        tx.Send(group, 5500, nullPackets(1));
        std::this_thread::sleep_for(100ms);  // the task reads it and waits for the lock
        during();
    });
}

std::size_t headerLenErrors(const std::string& out) {
    std::size_t n = 0;
    for (auto at = out.find("HeaderLenError\n"); at != std::string::npos;
         at = out.find("HeaderLenError\n", at + 1)) {
        ++n;
    }
    return n;
}

TEST(StreamInit, ValidatesInterfaceAndGroup) {
    struct Case {
        const char* ifName;
        const char* group;
        const char* error;  // "" when Init succeeds
    } cases[] = {
        {"lo", "236.255.5.72:5500", ""},
        {"lo", "[::ffff:236.255.5.72]:5500", ""},
        {"lo", "10.1.2.3:5500", ""},  // not tested for multicast until the join
        {"lo", "236.255.5.72:80", "invild multicast group port"},
        {"lo", "236.255.5.72:70000", "invild multicast group"},  // not wrapped to 4464
        {"lo", "236.255.5.72", "invild multicast group"},
        {"lo", "", "invild multicast group"},
        {"lo", "[ff02::1]:5500", "invild multicast group ipv4"},
        {"", "236.255.5.72:5500", "invild interface name"},
        {"", "garbage", "invild interface name"},
    };
    for (const auto& c : cases) {
        stream::IptvStream s;
        const auto err = s.Init(c.ifName, c.group);
        EXPECT_EQ(err.Message(), c.error) << c.ifName << " " << c.group;
        EXPECT_EQ(s.Status(), *c.error ? stream::kStatusNeverInit : stream::kStatusReady)
            << c.group;
    }
}

TEST(StreamInit, FailedInitKeepsStatusAndCounters) {
    stream::IptvStream s;
    ASSERT_FALSE(s.Init("lo", "239.1.1.1:5500"));
    EXPECT_EQ(s.Init("lo", "239.1.1.1:80").Message(), "invild multicast group port");
    EXPECT_EQ(s.Status(), stream::kStatusReady);
}

TEST(StreamRun, SecondRunWithoutInitIsRefusedButResets) {
    stream::IptvStream s;
    ASSERT_FALSE(s.Init("lo", "239.1.1.1:5500"));
    ASSERT_FALSE(s.StartOffline());
    EXPECT_EQ(s.Run(std::stop_token{}).Message(), "status not ready to start");
    EXPECT_EQ(s.ActivePID.PIDs(), std::vector<std::uint16_t>{0});
    EXPECT_EQ(s.ElemStream.Count(), 0);
    EXPECT_TRUE(s.ExStat.Load()->Es.empty());
    EXPECT_TRUE(s.ExStatTotal.Load()->Es.empty());
}

TEST(StreamReceiver, AcceptsWholePacketsOnlyAndCountsEveryGoodHeader) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.1:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    RawSender tx;

    testing::internal::CaptureStdout();
    for (std::size_t n : {1u, 7u, 10u}) tx.Send("239.10.0.1", 5500, nullPackets(n));
    for (std::size_t len : {0u, 187u, 189u, 377u}) {
        auto bad = nullPackets(3);
        bad.resize(len);
        tx.Send("239.10.0.1", 5500, bad);
    }
    // Seven packets, the third with a bad sync byte: the other six still count.
    auto damaged = nullPackets(7);
    damaged[2 * 188] = 0x00;
    tx.Send("239.10.0.1", 5500, damaged);

    const bool counted = WaitFor([&] { return rs.stream.StreamStatus.CountPkt.InfPkt() >= 24; });
    rs.Stop();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(counted);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), 1u + 7u + 10u + 6u);
    EXPECT_EQ(headerLenErrors(out), 4u) << out;
    EXPECT_EQ(rs.stream.RejectedDatagrams(), 4u);
    EXPECT_EQ(rs.stream.Status(), stream::kStatusCancelled);
}

TEST(StreamReceiver, DamagedPacketLeavesItsError) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.2:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    auto damaged = nullPackets(7);
    damaged[2 * 188] = 0x00;
    RawSender().Send("239.10.0.2", 5500, damaged);
    ASSERT_TRUE(WaitFor([&] { return rs.stream.StreamStatus.CountPkt.InfPkt() == 6; }));
    EXPECT_EQ(rs.stream.LastError().Message(), "error decoding TS packet");
}

TEST(StreamReceiver, CancelWhileWaitingEndsRunPromptly) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.3:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    const auto started = std::chrono::steady_clock::now();
    rs.Stop();
    // Well within the 10-second read deadline of this status.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(rs.stream.Status(), stream::kStatusCancelled);
    EXPECT_EQ(rs.stream.LastErrorFunc(), "context cancel");
    EXPECT_FALSE(rs.stream.LastError());
    EXPECT_FALSE(rs.runResult);
}

TEST(StreamReceiver, UnicastAddressFailsTheJoinAndStaysReady) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("127.0.0.1:5600");
    rs.task.join();  // Run ends by itself
    EXPECT_EQ(rs.stream.Status(), stream::kStatusReady);
    EXPECT_NE(rs.stream.LastError().Message().find("join multicast group"), std::string::npos)
        << rs.stream.LastError().Message();
}

TEST(StreamReceiver, UnknownInterfaceFails) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.4:5500", "nosuch0");
    rs.task.join();
    EXPECT_EQ(rs.stream.Status(), stream::kStatusFailed);
    EXPECT_EQ(rs.stream.LastErrorFunc(), "doWork interByName");
}

// Another group joined on the same port by anything on the host must not leak into the test.
TEST(StreamReceiver, ReceivesOnlyItsOwnGroupOnASharedPort) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream mine("239.10.0.5:5500");
    RunningStream other("239.10.0.6:5500");
    ASSERT_TRUE(mine.WaitStatus(stream::kStatusJoined));
    ASSERT_TRUE(other.WaitStatus(stream::kStatusJoined));
    RawSender tx;
    for (int i = 0; i < 5; ++i) tx.Send("239.10.0.5", 5500, nullPackets(7));
    for (int i = 0; i < 3; ++i) tx.Send("239.10.0.6", 5500, nullPackets(10));
    ASSERT_TRUE(WaitFor([&] {
        return mine.stream.StreamStatus.CountPkt.InfPkt() >= 35 &&
               other.stream.StreamStatus.CountPkt.InfPkt() >= 30;
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(mine.stream.StreamStatus.CountPkt.InfPkt(), 35u);
    EXPECT_EQ(other.stream.StreamStatus.CountPkt.InfPkt(), 30u);
}

// Thousands of datagrams of every length, read in full batches after a stop of the reader: the
// same counts as one read per datagram, jumbo datagrams and the largest UDP datagram included.
TEST(StreamReceiver, BatchesCountLikeSingleReads) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.7:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    RawSender tx;
    const auto cut = [](std::size_t len) {
        auto d = nullPackets(len / 188 + 1);
        d.resize(len);
        return d;
    };
    auto damaged = nullPackets(7);
    damaged[2 * 188] = 0x00;
    struct Kind {
        std::vector<std::uint8_t> bytes;
        std::uint64_t packets;  // counted; a datagram of none is rejected
    };
    const std::vector<Kind> kinds = {
        {nullPackets(1), 1},   {nullPackets(7), 7}, {nullPackets(10), 10},
        {nullPackets(47), 47},  // a jumbo frame's worth
        {damaged, 6},          {cut(0), 0},         {cut(187), 0},
        {cut(189), 0},         {cut(1879), 0},
    };
    constexpr std::uint64_t kRounds = 300;
    std::uint64_t packets = 1;  // the datagram that stops the reader
    std::uint64_t rejected = 0;

    testing::internal::CaptureStdout();
    whileReceiverStopped(rs.stream, tx, "239.10.0.7", [&] {
        for (std::uint64_t r = 0; r < kRounds; ++r) {
            for (const auto& k : kinds) {
                tx.Send("239.10.0.7", 5500, k.bytes);
                packets += k.packets;
                rejected += k.packets == 0 ? 1 : 0;
            }
        }
        // The largest whole number of packets UDP carries, and the largest UDP datagram.
        tx.Send("239.10.0.7", 5500, nullPackets(348));
        tx.Send("239.10.0.7", 5500, cut(65507));
        packets += 348;
        rejected += 1;
    });
    const bool counted =
        WaitFor([&] { return rs.stream.RejectedDatagrams() == rejected; }, 10s) &&
        WaitFor([&] { return rs.stream.StreamStatus.CountPkt.InfPkt() == packets; }, 10s);
    rs.Stop();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(counted);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), packets);
    EXPECT_EQ(rs.stream.RejectedDatagrams(), rejected);
    EXPECT_EQ(headerLenErrors(out), rejected);
    EXPECT_EQ(rs.stream.KernelDrops(), 0u);
}

// The tables and the video in one batch move the status on between its datagrams, as single
// reads did; a programme without video ends the loop there and leaves the rest of the batch.
TEST(StreamReceiver, StatusChangesBetweenDatagramsOfABatch) {
    REQUIRE_PRIVATE_NETNS();
    struct Case {
        const char* group;
        std::uint8_t streamType;
        std::uint8_t status;
        std::uint64_t packets;  // the stopping datagram, PAT, PMT and what followed
        std::uint64_t video;
    } cases[] = {
        {"239.10.0.8", 0x1B, stream::kStatusAnalysing, 1 + 2 + 5 + 7, 5},
        {"239.10.0.9", 0x0F, stream::kStatusFailed, 1 + 2, 0},
    };
    RawSender tx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        RunningStream rs(std::string(c.group) + ":5500");
        ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
        const auto send = [&](const Packet& p) {
            tx.Send(c.group, 5500, std::vector<std::uint8_t>(p.begin(), p.end()));
        };
        whileReceiverStopped(rs.stream, tx, c.group, [&] {
            send(pat(1, 0x100));
            send(pmt(0x100, {{c.streamType, 0x101}}));
            for (std::uint8_t cc = 0; cc < 5; ++cc) send(es(0x101, cc));
            tx.Send(c.group, 5500, nullPackets(7));
        });
        ASSERT_TRUE(rs.WaitStatus(c.status));
        if (c.status == stream::kStatusAnalysing) {
            ASSERT_TRUE(
                WaitFor([&] { return rs.stream.StreamStatus.CountPkt.InfPkt() == c.packets; }));
        } else {
            rs.task.join();  // the loop ended by itself
        }
        EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), c.packets);
        const auto video = rs.stream.ElemStream.ESIdx(0);
        EXPECT_EQ(video ? video->Pkt.InfPkt() : 0, c.video);
        EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 0u);
    }
}

// A stopped reader with a small receive buffer: the kernel drops most of a burst, and the drop
// count is exact though no datagram arrives after the drops to report them.
TEST(StreamReceiver, KernelDropsAreExactAfterAnOverload) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.11:5500", "lo",
                     [](stream::IptvStream& s) { s.SetReceiveBuffer(64 * 1024); });
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    RawSender tx;
    constexpr std::uint64_t kSent = 2000;
    whileReceiverStopped(rs.stream, tx, "239.10.0.11", [&] {
        for (std::uint64_t i = 0; i < kSent; ++i) tx.Send("239.10.0.11", 5500, nullPackets(7));
    });
    // Less the datagram of one packet that stopped the reader.
    const auto received = [&] { return (rs.stream.StreamStatus.CountPkt.InfPkt() - 1) / 7; };
    EXPECT_TRUE(WaitFor([&] { return received() + rs.stream.KernelDrops() == kSent; }, 5s))
        << "received " << received() << ", dropped " << rs.stream.KernelDrops();
    EXPECT_GT(rs.stream.KernelDrops(), kSent / 2);
    rs.Stop();
    EXPECT_EQ(received() + rs.stream.KernelDrops(), kSent) << "after the socket closed";
}

// Two senders to one group and port from two source addresses: a join for one source receives
// that one only, a plain join both.
TEST(StreamReceiver, SourceSpecificJoinReceivesItsSourceOnly) {
    REQUIRE_PRIVATE_NETNS();
    const RawSender first("127.0.0.1");
    const RawSender second("127.0.0.2");
    ASSERT_TRUE(first.Bound() && second.Bound());
    RunningStream chosen("239.10.0.12:5500", "lo", [](stream::IptvStream& s) {
        s.SetSource(streamfunc::IPv4{127, 0, 0, 2});
    });
    RunningStream any("239.10.0.12:5500");
    ASSERT_TRUE(chosen.WaitStatus(stream::kStatusJoined));
    ASSERT_TRUE(any.WaitStatus(stream::kStatusJoined));
    EXPECT_EQ(chosen.stream.McastGroup(), "127.0.0.2@239.10.0.12:5500");
    EXPECT_EQ(any.stream.McastGroup(), "239.10.0.12:5500");

    for (int i = 0; i < 5; ++i) first.Send("239.10.0.12", 5500, nullPackets(7));
    for (int i = 0; i < 3; ++i) second.Send("239.10.0.12", 5500, nullPackets(10));
    ASSERT_TRUE(WaitFor([&] {
        return chosen.stream.StreamStatus.CountPkt.InfPkt() >= 30 &&
               any.stream.StreamStatus.CountPkt.InfPkt() >= 65;
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(chosen.stream.StreamStatus.CountPkt.InfPkt(), 30u);
    EXPECT_EQ(any.stream.StreamStatus.CountPkt.InfPkt(), 65u);
}

// Jumbo datagrams: our sender's stream at 47 packets (8,836 bytes) a datagram is found and
// counted exactly.
TEST(StreamReceiver, JumboDatagramsAreAnalysed) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.10.0.13:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    tsgen::Config cfg;
    cfg.perDatagram = 47;
    cfg.maxPackets = 47 * 300;
    tsgen::Generator gen(cfg);
    tsgen::SendOptions opt;
    opt.group = "239.10.0.13:5500";
    opt.mbits = 20;
    const auto result = tsgen::Send(gen, opt);
    ASSERT_FALSE(result.error) << result.error.Message();

    const auto& sent = gen.GetStats();
    ASSERT_TRUE(
        WaitFor([&] { return rs.stream.StreamStatus.CountPkt.InfPkt() == sent.countedPackets; }));
    EXPECT_EQ(rs.stream.Status(), stream::kStatusAnalysing);
    const auto video = rs.stream.ElemStream.ESIdx(0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Pkt.InfPkt(), sent.videoCounted);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 0u);
    EXPECT_EQ(rs.stream.RejectedDatagrams(), 0u);
}

}  // namespace
