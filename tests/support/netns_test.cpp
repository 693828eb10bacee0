/*
 * Checks that namespace setup left lo up with multicast, that a group datagram sent without
 * choosing an interface reaches a member socket through the 239/8 route, and that Run turns an
 * exit status into a boolean. Each test starts with REQUIRE_PRIVATE_NETNS, so it ends before
 * touching the network when the namespace is missing.
 */
#include "netns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Closes a descriptor at scope exit.
struct Fd {
    // A negative descriptor, from a failed socket(), is not closed.
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

TEST(PrivateNetns, LoopbackIsUpWithMulticast) {
    REQUIRE_PRIVATE_NETNS();
    Fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    ASSERT_GE(sock.fd, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(sock.fd, SIOCGIFFLAGS, &req), 0);
    EXPECT_TRUE(req.ifr_flags & IFF_UP);
    EXPECT_TRUE(req.ifr_flags & IFF_MULTICAST);
}

// A group datagram sent without choosing an interface must follow the 239/8 route to lo
// and reach a member socket there.
TEST(PrivateNetns, GroupTrafficLoopsBackThroughLo) {
    REQUIRE_PRIVATE_NETNS();
    Fd rx{socket(AF_INET, SOCK_DGRAM, 0)};
    Fd tx{socket(AF_INET, SOCK_DGRAM, 0)};
    ASSERT_GE(rx.fd, 0);
    ASSERT_GE(tx.fd, 0);

    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5500);
    inet_pton(AF_INET, "239.1.2.3", &group.sin_addr);
    // Binding to the group address limits rx to datagrams sent to that group and port.
    ASSERT_EQ(bind(rx.fd, reinterpret_cast<sockaddr*>(&group), sizeof group), 0);
    ip_mreqn join{};
    join.imr_multiaddr = group.sin_addr;
    // The group is joined on lo by index, so membership does not depend on the route being tested.
    join.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
    ASSERT_EQ(setsockopt(rx.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0)
        << std::strerror(errno);
    // A 2 s receive timeout turns a lost datagram into a failed recv instead of a hung test.
    timeval deadline{2, 0};
    setsockopt(rx.fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);

    const char payload[] = "ping";
    ASSERT_EQ(sendto(tx.fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&group),
                     sizeof group),
              static_cast<ssize_t>(sizeof payload))
        << std::strerror(errno);
    // got is zero-filled, and sizeof payload counts the terminating NUL, so EXPECT_STREQ compares
    // whole strings.
    char got[16] = {};
    ASSERT_EQ(recv(rx.fd, got, sizeof got, 0), static_cast<ssize_t>(sizeof payload))
        << std::strerror(errno);
    EXPECT_STREQ(got, payload);
}

TEST(PrivateNetns, RunReportsExitStatus) {
    REQUIRE_PRIVATE_NETNS();
    EXPECT_TRUE(testsupport::Run("true"));
    // The shell ends with status 3, which Run reports as false.
    EXPECT_FALSE(testsupport::Run("exit 3"));
}

}  // namespace
