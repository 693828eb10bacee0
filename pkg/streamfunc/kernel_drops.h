#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace streamfunc {

// Datagrams the kernel dropped for one socket because its receive buffer was full. The kernel
// keeps a 32-bit count; this keeps a 64-bit total that follows it. The receive task feeds it
// the count stamped on the datagrams it reads (SO_RXQ_OVFL), and any task may ask the socket
// itself (SO_MEMINFO), which also sees the drops after the last datagram read.
class KernelDropCount {
  public:
    // The socket whose count is followed from now on; a new socket counts from zero.
    void Attach(int fd);
    // Takes a last reading from the socket, which is about to be closed.
    void Detach();
    // A reading of the kernel's count, from any source. Readings may arrive out of order
    // (a datagram carries the count from when it was queued); one that is behind is ignored.
    // Readings must come less than 2^31 drops apart, which a reading a second ensures.
    void Observe(std::uint32_t kernelCount);
    // Reads the attached socket's count now, then returns the total.
    std::uint64_t Read();
    // Zero, with no socket attached.
    void Reset();

  private:
    void readSocket();

    std::mutex mu_;  // guards fd_ against a reading while the socket closes
    int fd_ = -1;
    // Its low 32 bits are the latest kernel count seen.
    std::atomic<std::uint64_t> total_{0};
};

}  // namespace streamfunc
