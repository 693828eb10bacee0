/*
 * Tests tsgen::Send and tsgen::SendFlows by sending multicast on the loopback interface inside a
 * private network namespace and reading it with plain sockets. Each loopback test opens its
 * GroupReceiver sockets before the send starts, so nothing sent early is missed. The sender then
 * runs on another thread (SendRun or a jthread), and the test thread reads until the sender's done
 * flag is set and the socket stays quiet. What arrives is compared byte for byte with
 * tsgentest::Generate run on the same Config, and with the generator's own stats. The setup test
 * checks that bad options give an error and leave the generator's datagram count at zero.
 */
#include "tsgen/sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "netns.h"
#include "stream_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One received datagram, the time it was read and the source address from recvfrom; the times are
// used to check pacing and pause gaps.
struct Arrival {
    std::vector<std::uint8_t> bytes;
    Clock::time_point at;
    in_addr from;
};

// A plain socket joined to a group on lo, as any receiver would open it.
class GroupReceiver {
  public:
    GroupReceiver(const char* group, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // 16 << 20 is 16 MiB, a receive queue large enough to hold a paced run while the reading
        // thread lags; the result of this setsockopt is not checked.
        const int one = 1, rcvbuf = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        // The address is left zeroed, so the socket binds the wildcard address on the port, and
        // the IP_ADD_MEMBERSHIP below selects the group; each test uses its own port.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ip_mreqn mreq{};
        ::inet_pton(AF_INET, group, &mreq.imr_multiaddr);
        mreq.imr_ifindex = static_cast<int>(::if_nametoindex("lo"));
        // The && keeps a failed bind from being hidden by a successful join.
        ok_ = ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
    }
    ~GroupReceiver() { ::close(fd_); }
    bool ok() const { return ok_; }

    // Reads until `done` says so and nothing arrives for `quiet`, or `limit` passes.
    std::vector<Arrival> ReadUntilQuiet(const std::atomic<bool>& done,
                                        std::chrono::milliseconds quiet = 300ms,
                                        std::chrono::seconds limit = 20s) {
        // A poll timeout alone never ends the loop: done is only checked after a quiet interval,
        // so datagrams still queued when the sender finishes are drained first; limit caps the
        // whole read if done never comes.
        std::vector<Arrival> got;
        std::vector<std::uint8_t> buf(4096);
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Zero (timeout) and negative (error) are both treated as a quiet interval.
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                if (done) break;
                continue;
            }
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const auto n = ::recvfrom(fd_, buf.data(), buf.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLen);
            // A receive error ends reading and returns what was collected so far.
            if (n < 0) break;
            // The timestamp is taken after recvfrom, so it includes this thread's delay, not the
            // send time.
            got.push_back({{buf.begin(), buf.begin() + n}, Clock::now(), from.sin_addr});
        }
        return got;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// Runs Send on its own thread while the caller receives.
struct SendRun {
    // gen is declared before thread, so it is built before the thread starts, and thread, the last
    // member, is destroyed first; the jthread destructor then requests stop and joins before gen
    // and res go away.
    tsgen::Generator gen;
    tsgen::SendResult res;
    std::atomic<bool> done = false;
    std::jthread thread;

    SendRun(const tsgen::Config& cfg, const tsgen::SendOptions& opt) : gen(cfg) {
        // this is captured for gen and res; opt is copied into the lambda.
        thread = std::jthread([this, opt](std::stop_token stop) {
            res = tsgen::Send(gen, opt, stop);
            // done is stored only after res is written.
            done = true;
        });
    }
};

// Options for the lo interface, a group given as "address:port" and a bitrate in Mbit/s.
tsgen::SendOptions toGroup(const char* group, double mbits) {
    tsgen::SendOptions opt;
    opt.interface = "lo";
    opt.group = group;
    opt.mbits = mbits;
    return opt;
}

TEST(SenderOnLoopback, EveryDatagramArrivesAsGenerated) {
    REQUIRE_PRIVATE_NETNS();
    GroupReceiver rx("239.1.1.1", 5500);
    ASSERT_TRUE(rx.ok());
    tsgen::Config cfg;
    cfg.maxPackets = 20000;
    // The faults make datagrams of odd lengths and drop video packets; the test needs only that
    // they arrive exactly as Generate produces them.
    cfg.faults.badLength = {{5, 0}, {6, 187}, {7, 1879}};
    cfg.faults.dropVideo = {{300, 2}};

    SendRun run(cfg, toGroup("239.1.1.1:5500", 40));
    const auto got = rx.ReadUntilQuiet(run.done);
    // Joined before res is read, so the send has fully finished.
    run.thread.join();
    ASSERT_FALSE(run.res.error) << run.res.error.Message();

    // A second generator built from the same cfg must produce the same sequence for this
    // comparison to hold.
    const tsgentest::Capture expected = tsgentest::Generate(cfg);
    const auto& st = run.gen.GetStats();
    EXPECT_EQ(run.res.datagrams, st.datagrams);
    EXPECT_EQ(run.res.bytes, st.bytes);
    // Equal count and order mean loopback delivered every datagram, in sending order.
    ASSERT_EQ(got.size(), expected.datagrams.size());
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, expected.datagrams[i]) << "datagram " << i;
        bytes += got[i].bytes.size();
    }
    EXPECT_EQ(bytes, st.bytes);
    // Paced, not blasted: 20000 packets at 40 Mbit/s take about 0.72 s.
    EXPECT_GT(got.back().at - got.front().at, 600ms);
}

// Two streams from one socket, bound to a source address: each group gets exactly its own
// generator's datagrams, from that source.
TEST(SenderOnLoopback, FlowsReachTheirOwnGroupsFromTheSource) {
    REQUIRE_PRIVATE_NETNS();
    GroupReceiver rx0("239.1.1.4", 5506), rx1("239.1.1.5", 5508);
    ASSERT_TRUE(rx0.ok() && rx1.ok());
    std::array<tsgen::Config, 2> cfg;
    cfg[0].maxPackets = 3000;
    cfg[1].maxPackets = 5000;
    cfg[1].perDatagram = 10;
    // flows hold pointers to these generators, so they must stay alive until SendFlows returns.
    tsgen::Generator gen0(cfg[0]), gen1(cfg[1]);
    const std::array<tsgen::Flow, 2> flows = {
        {{&gen0, "239.1.1.4:5506"}, {&gen1, "239.1.1.5:5508"}}};
    // The group is empty because each flow names its own group.
    auto opt = toGroup("", 20);
    opt.source = "127.0.0.2";

    std::atomic<bool> done = false;
    tsgen::SendResult res;
    std::jthread sender([&] {
        res = tsgen::SendFlows(flows, opt);
        done = true;
    });
    std::vector<Arrival> got1;
    // Each ReadUntilQuiet blocks, so the second receiver reads on its own thread at the same time.
    std::jthread reader1([&] { got1 = rx1.ReadUntilQuiet(done); });
    const auto got0 = rx0.ReadUntilQuiet(done);
    sender.join();
    reader1.join();
    ASSERT_FALSE(res.error) << res.error.Message();
    EXPECT_EQ(res.datagrams, gen0.GetStats().datagrams + gen1.GetStats().datagrams);

    const std::array<const std::vector<Arrival>*, 2> got = {&got0, &got1};
    for (std::size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const auto expected = tsgentest::Generate(cfg[f]);
        ASSERT_EQ(got[f]->size(), expected.datagrams.size());
        for (std::size_t i = 0; i < expected.datagrams.size(); ++i) {
            EXPECT_EQ((*got[f])[i].bytes, expected.datagrams[i]) << "datagram " << i;
            EXPECT_EQ((*got[f])[i].from.s_addr, htonl(0x7F000002)) << "datagram " << i;
        }
    }
}

TEST(SenderOnLoopback, PauseStopsTheStreamForItsLength) {
    REQUIRE_PRIVATE_NETNS();
    GroupReceiver rx("239.1.1.2", 5502);
    ASSERT_TRUE(rx.ok());
    auto opt = toGroup("239.1.1.2:5502", 5);
    opt.duration = 1s;
    opt.pause = tsgen::SendOptions::Pause{300ms, 500ms};

    SendRun run(tsgen::Config{}, opt);
    // The longer quiet interval waits longer for stray datagrams once done is set.
    const auto got = rx.ReadUntilQuiet(run.done, 800ms);
    run.thread.join();
    ASSERT_FALSE(run.res.error) << run.res.error.Message();
    ASSERT_EQ(got.size(), run.res.datagrams);

    auto gap = Clock::duration::zero();
    std::size_t before = 0;
    // Finds the largest gap between arrivals and the index of the first datagram after it.
    for (std::size_t i = 1; i < got.size(); ++i) {
        if (got[i].at - got[i - 1].at > gap) {
            gap = got[i].at - got[i - 1].at;
            before = i;
        }
    }
    // 400 ms rather than the 500 ms pause leaves room for timing slack.
    EXPECT_GT(gap, 400ms);
    // More than 10 datagrams on each side shows the gap is the pause, not the start or end of the
    // run.
    EXPECT_GT(before, 10u) << "sending ran before the pause";
    EXPECT_GT(got.size() - before, 10u) << "sending resumed after the pause";
}

TEST(SenderOnLoopback, StopRequestEndsALongSendPromptly) {
    REQUIRE_PRIVATE_NETNS();
    GroupReceiver rx("239.1.1.3", 5504);
    ASSERT_TRUE(rx.ok());
    auto opt = toGroup("239.1.1.3:5504", 2);
    opt.duration = 60s;
    // The stop is requested at 300 ms, inside the 50 s pause, so the sender must wake from the
    // pause on a stop request.
    opt.pause = tsgen::SendOptions::Pause{100ms, 50s};  // stop lands inside the pause

    SendRun run(tsgen::Config{}, opt);
    std::this_thread::sleep_for(300ms);
    const auto asked = Clock::now();
    run.thread.request_stop();
    const auto got = rx.ReadUntilQuiet(run.done);
    run.thread.join();
    EXPECT_LT(Clock::now() - asked, 2s);
    EXPECT_FALSE(run.res.error) << run.res.error.Message();
    // Datagrams sent in the first 100 ms, before the pause.
    EXPECT_GT(run.res.datagrams, 0u);
    EXPECT_EQ(got.size(), run.res.datagrams);
    // The sent count, the received count and the generator's count agree, so stopping does not
    // lose or miscount datagrams.
    EXPECT_EQ(run.gen.GetStats().datagrams, run.res.datagrams);
}

TEST(SenderSetup, RefusesWhatItCannotSend) {
    struct Case {
        const char* name;
        tsgen::SendOptions opt;
        std::uint64_t packets;
    };
    // Each case makes one change to a base that is otherwise valid: lo, a group with a port, 10
    // Mbit/s for 1 s.
    auto with = [](auto change) {
        auto opt = toGroup("239.1.1.1:5500", 10);
        opt.duration = 1s;
        change(opt);
        return opt;
    };
    const Case cases[] = {
        {"no interface", with([](auto& o) { o.interface = "nosuch0"; }), 0},
        {"IPv6 group", with([](auto& o) { o.group = "[ff05::1]:5500"; }), 0},
        {"no port", with([](auto& o) { o.group = "239.1.1.1"; }), 0},
        {"no bound", with([](auto& o) { o.duration = 0s; }), 0},
        {"zero bitrate", with([](auto& o) { o.mbits = 0; }), 100},
        {"TTL 256", with([](auto& o) { o.ttl = 256; }), 100},
        {"source not an address", with([](auto& o) { o.source = "localhost"; }), 0},
    };
    for (const auto& c : cases) {
        tsgen::Config cfg;
        // The third field of a case becomes maxPackets; zero together with the zero duration gives
        // the no bound case neither limit.
        cfg.maxPackets = c.packets;
        tsgen::Generator gen(cfg);
        // No stop token is passed here.
        const auto res = tsgen::Send(gen, c.opt);
        EXPECT_TRUE(res.error) << c.name;
        // Zero datagrams means the refusal comes before anything is taken from the generator.
        EXPECT_EQ(gen.GetStats().datagrams, 0u) << c.name;
    }
}

}  // namespace
