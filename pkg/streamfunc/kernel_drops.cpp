#include "streamfunc/kernel_drops.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>

namespace streamfunc {

void KernelDropCount::Attach(int fd) {
    std::lock_guard lock(mu_);
    fd_ = fd;
    total_.store(0);
}

void KernelDropCount::Detach() {
    std::lock_guard lock(mu_);
    readSocket();
    fd_ = -1;
}

std::uint64_t KernelDropCount::Read() {
    std::lock_guard lock(mu_);
    readSocket();
    return total_.load();
}

void KernelDropCount::Reset() {
    std::lock_guard lock(mu_);
    fd_ = -1;
    total_.store(0);
}

// The count only grows, so the distance from the last reading, taken modulo 2^32, is how far
// it moved; a reading that seems to go back is an older one arriving late.
void KernelDropCount::Observe(std::uint32_t kernelCount) {
    std::uint64_t seen = total_.load(std::memory_order_relaxed);
    for (;;) {
        const auto ahead =
            static_cast<std::int32_t>(kernelCount - static_cast<std::uint32_t>(seen));
        if (ahead <= 0) return;
        if (total_.compare_exchange_weak(seen, seen + static_cast<std::uint64_t>(ahead),
                                         std::memory_order_relaxed)) {
            return;
        }
    }
}

void KernelDropCount::readSocket() {
    if (fd_ < 0) return;
    std::array<std::uint32_t, SK_MEMINFO_VARS> meminfo{};
    socklen_t len = sizeof meminfo;
    if (::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, meminfo.data(), &len) == 0 &&
        len >= (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t)) {
        Observe(meminfo[SK_MEMINFO_DROPS]);
    }
}

}  // namespace streamfunc
