// The receive loop on real multicast sockets: settings, datagram lengths, damaged packets,
// cancellation, join failures and group filtering.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "netns.h"
#include "running_stream.h"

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

// A plain UDP socket that sends through lo to a group in the private namespace.
class RawSender {
  public:
    RawSender() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        ip_mreqn req{};
        req.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &req, sizeof req);
    }
    ~RawSender() { ::close(fd_); }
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
};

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
    std::size_t rejected = 0;
    for (auto at = out.find("HeaderLenError\n"); at != std::string::npos;
         at = out.find("HeaderLenError\n", at + 1)) {
        ++rejected;
    }
    EXPECT_EQ(rejected, 4u) << out;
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

}  // namespace
