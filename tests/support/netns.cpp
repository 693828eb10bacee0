/*
 * Moves the test process into a new network namespace and prepares its loopback for multicast,
 * keeping in one function-local string either why that failed or "" once it worked.
 * EnterPrivateNetns checks for root, calls unshare, then configures lo through ioctls on a
 * datagram socket; NetnsUnavailableReason later reads the same string for REQUIRE_PRIVATE_NETNS.
 * Run and InCI are separate helpers for tests that shell out or must know whether skipping is
 * allowed.
 */
#include "netns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

// The reason starts non-empty, so until EnterPrivateNetns succeeds the process reports itself as
// outside the namespace.
std::string& reason() {
    static std::string r = "the test binary never entered a private network namespace";
    return r;
}

// Reads errno when called, so it must come straight after the failing system call.
std::string failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// The result of inet_pton is not checked, so `text` must be a valid dotted quad.
sockaddr ipv4(const char* text) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, text, &in.sin_addr);
    sockaddr out{};
    std::memcpy(&out, &in, sizeof in);
    return out;
}

// lo up with multicast, and 239.0.0.0/8 routed to it so group sends stay on loopback.
std::string setUpLoopback() {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return failure("socket");
    std::string err;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    // Flags are read first and then OR'ed, so setting UP and MULTICAST keeps lo's other flags.
    if (ioctl(sock, SIOCGIFFLAGS, &req) != 0) {
        err = failure("reading the flags of lo");
    } else {
        req.ifr_flags |= IFF_UP | IFF_MULTICAST;
        if (ioctl(sock, SIOCSIFFLAGS, &req) != 0) err = failure("bringing lo up");
    }
    if (err.empty()) {
        char dev[] = "lo";
        rtentry route{};
        route.rt_dst = ipv4("239.0.0.0");
        route.rt_genmask = ipv4("255.0.0.0");
        route.rt_gateway = ipv4("0.0.0.0");
        route.rt_flags = RTF_UP;
        route.rt_dev = dev;
        if (ioctl(sock, SIOCADDRT, &route) != 0) err = failure("routing 239.0.0.0/8 to lo");
    }
    close(sock);
    return err;
}

}  // namespace

std::string EnterPrivateNetns() {
    // An empty reason means the namespace was already entered, and a second unshare would create
    // yet another, unconfigured namespace.
    if (reason().empty()) return {};
    if (geteuid() != 0) {
        reason() = "not running as root";
    } else if (unshare(CLONE_NEWNET) != 0) {
        reason() = failure("unshare(CLONE_NEWNET)");
    } else {
        reason() = setUpLoopback();
    }
    return reason();
}

const std::string& NetnsUnavailableReason() { return reason(); }

bool Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testsupport
