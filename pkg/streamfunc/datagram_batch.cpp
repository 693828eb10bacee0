#include "streamfunc/datagram_batch.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace streamfunc {

DatagramBatch::DatagramBatch() {
    void* region = ::mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    region_ = static_cast<std::uint8_t*>(region);
    for (std::size_t i = 0; i < kBatchCapacity; ++i) {
        iov_[i] = {region_ + i * kSlotSize, kMaxUdpPayload};
        msghdr& h = msgs_[i].msg_hdr;
        h.msg_iov = &iov_[i];
        h.msg_iovlen = 1;
        h.msg_control = control_[i].bytes;
    }
}

DatagramBatch::~DatagramBatch() { ::munmap(region_, kRegionSize); }

mmsghdr* DatagramBatch::PrepareRead() {
    // The kernel shortens each control length to what it wrote.
    for (mmsghdr& m : msgs_) m.msg_hdr.msg_controllen = sizeof(Control);
    return msgs_.data();
}

void DatagramBatch::Collect(std::size_t count) {
    count_ = count;
    drops_.reset();
    std::optional<ArrivalTime> readTime;
    for (std::size_t i = 0; i < count; ++i) {
        msghdr& h = msgs_[i].msg_hdr;
        Datagram& d = received_[i];
        // A datagram longer than its room is handed on empty, so the length rule rejects it.
        const bool truncated = (h.msg_flags & MSG_TRUNC) != 0;
        d.bytes = {region_ + i * kSlotSize, truncated ? 0 : msgs_[i].msg_len};
        bool stamped = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_SOCKET) continue;
            if (c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                d.arrival = ArrivalTime(std::chrono::seconds(ts.tv_sec) +
                                        std::chrono::nanoseconds(ts.tv_nsec));
                stamped = true;
            } else if (c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t dropped = 0;
                std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                drops_ = dropped;
            }
        }
        // The kernel stamps every datagram once SO_TIMESTAMPNS is on; the time of the read is
        // the nearest stand-in should a stamp ever be missing.
        if (!stamped) {
            if (!readTime)
                readTime = std::chrono::time_point_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now());
            d.arrival = *readTime;
        }
    }
}

}  // namespace streamfunc
