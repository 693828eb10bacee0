// The receive socket on lo: batched reads and the kernel's arrival times.
#include "streamfunc/mcast_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "netns.h"

namespace {

using namespace std::chrono_literals;

constexpr streamfunc::IPv4 kGroup = {239, 12, 0, 1};
constexpr std::uint16_t kPort = 5500;

void sendDatagrams(int count, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ip_mreqn req{};
    req.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &req, sizeof req);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    std::memcpy(&to.sin_addr, kGroup.data(), 4);
    const std::vector<std::uint8_t> bytes(size, 0x47);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(::sendto(fd, bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(size));
    }
    ::close(fd);
}

// The kernel switches arrival stamps on a moment after the first socket asks for them (in a
// work item); until then a datagram is stamped when it is read. True once a datagram sent,
// then left for a while, carries a time from before the wait.
bool kernelStampsOnArrival(streamfunc::McastSocket& sock, streamfunc::DatagramBatch& batch) {
    iptv::Error err;
    for (int attempt = 0; attempt < 100; ++attempt) {
        sendDatagrams(1, 188);
        const auto sent = std::chrono::system_clock::now();
        std::this_thread::sleep_for(20ms);
        if (sock.ReadBatch(batch, 1s, err) != streamfunc::ReadResult::Ok) return false;
        if (batch.Received().back().arrival <= sent) return true;
    }
    return false;
}

// A socket that has joined the test group on lo.
class McastSocket : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_FALSE(sock.Open(kGroup, kPort));
        ASSERT_FALSE(sock.Join(if_nametoindex("lo")));
    }

    std::stop_source stop;
    streamfunc::KernelDropCount drops;
    streamfunc::McastSocket sock{stop.get_token(), drops};
};

// Datagrams queued before the read come in one batch, each with the time the kernel received
// it: between the clock before the first send and after the last, so not the time of the read.
TEST_F(McastSocket, BatchCarriesKernelArrivalTimes) {
    streamfunc::DatagramBatch batch;
    ASSERT_TRUE(kernelStampsOnArrival(sock, batch));

    const auto before = std::chrono::system_clock::now();
    sendDatagrams(20, 1316);
    const auto after = std::chrono::system_clock::now();
    std::this_thread::sleep_for(50ms);

    iptv::Error err;
    ASSERT_EQ(sock.ReadBatch(batch, 1s, err), streamfunc::ReadResult::Ok);
    const auto got = batch.Received();
    ASSERT_EQ(got.size(), 20u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].bytes.size(), 1316u);
        EXPECT_GE(got[i].arrival, before);
        EXPECT_LE(got[i].arrival, after);
        if (i > 0) {
            EXPECT_GE(got[i].arrival, got[i - 1].arrival);
        }
    }
}

// A queue longer than a batch is read in full batches; then a read waits out its time.
TEST_F(McastSocket, ReadsTheQueueInFullBatchesThenWaitsItsTime) {
    sendDatagrams(2 * streamfunc::kBatchCapacity, 188);

    streamfunc::DatagramBatch batch;
    iptv::Error err;
    const auto read = [&](std::chrono::milliseconds wait) {
        return sock.ReadBatch(batch, wait, err);
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(read(1s), streamfunc::ReadResult::Ok);
        EXPECT_EQ(batch.Received().size(), streamfunc::kBatchCapacity);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read(200ms), streamfunc::ReadResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_EQ(err.Message(), "read udp: i/o timeout");
    EXPECT_EQ(drops.Read(), 0u);
}

}  // namespace
