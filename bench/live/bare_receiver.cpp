// The floor for the live benchmark: joins a group and reads it with one plain blocking recvmsg
// per datagram, doing nothing with the data, for a given time. Prints the packets received (bytes
// over 188), the kernel's drop count for the socket and the CPU seconds the process used.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The same receive buffer the engine asks for, so that both meet the same kernel limits.
constexpr int kRcvBuf = 16 * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INTERFACE GROUP:PORT SECONDS\n", argv[0]);
        return 2;
    }
    const std::string group = argv[2];
    const auto colon = group.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(group.c_str() + colon + 1)));
    if (colon == std::string::npos ||
        inet_pton(AF_INET, group.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "bad group %s\n", argv[2]);
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kRcvBuf, sizeof kRcvBuf);
    // A read wakes at least this often, so the loop sees the end of its time without traffic.
    const timeval wake{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    ip_mreqn join{};
    join.imr_multiaddr = addr.sin_addr;
    join.imr_ifindex = static_cast<int>(if_nametoindex(argv[1]));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        std::perror("bind or join");
        return 1;
    }

    std::atomic<bool> done = false;
    std::jthread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
        done.store(true, std::memory_order_relaxed);
    });
    static std::array<std::uint8_t, 65536> buf;
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::uint64_t bytes = 0;
    while (!done.load(std::memory_order_relaxed)) {
        const ssize_t n = ::recvmsg(fd, &msg, 0);
        if (n > 0) bytes += static_cast<std::uint64_t>(n);
    }
    std::array<std::uint32_t, SK_MEMINFO_VARS> meminfo{};
    socklen_t len = sizeof meminfo;
    ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, meminfo.data(), &len);
    std::printf("packets %llu kernel_drops %u cpu_s %.2f\n",
                static_cast<unsigned long long>(bytes / 188), meminfo[SK_MEMINFO_DROPS],
                cpuSeconds());
    return 0;
}
