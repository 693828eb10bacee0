// The engine's per-packet path on datagrams held in memory: header decode, stream-wide
// count, active-register test, full decode of active PIDs and their analysis, all through
// IptvStream::doDatagram on a stream that is analysing its programme.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#include "iptv/mpegts_head.h"
#include "stream/iptv_stream.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Every allocation of the process is counted, so the timed loop can show it makes none.
// GCC cannot see that these replacements pair malloc with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr std::size_t kDatagram = 7 * iptv::kPacketSize;

// The recorded test stream: H.264 video, MP2 audio, PAT/PMT/SDT repeats and null packets.
// With withNull false the null packets are left out, so every packet belongs to the programme.
std::vector<std::uint8_t> Recording(bool withNull) {
    std::ifstream in(IPTV_TEST_DATA_DIR "/recording_h264_mp2.ts", std::ios::binary);
    const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at + iptv::kPacketSize <= all.size(); at += iptv::kPacketSize) {
        const bool isNull = ((all[at + 1] & 0x1F) << 8 | all[at + 2]) == iptv::kPidNull;
        if (withNull || !isNull) {
            out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(at + iptv::kPacketSize));
        }
    }
    return out;
}

void FeedAll(stream::IptvStream& s, std::span<const std::uint8_t> ts) {
    for (std::size_t at = 0; at < ts.size(); at += kDatagram) {
        s.doDatagram(ts.subspan(at, std::min(kDatagram, ts.size() - at)));
    }
}

void BM_PacketPath(benchmark::State& state) {
    const std::vector<std::uint8_t> ts = Recording(state.range(0) != 0);
    if (ts.empty()) {
        state.SkipWithError("recording not found");
        return;
    }
    stream::IptvStream s;
    if (s.Init("lo", "239.1.1.1:5500") || s.StartOffline()) {
        state.SkipWithError("stream does not start");
        return;
    }
    FeedAll(s, ts);  // finds PAT and PMT: from here on the stream is analysed
    if (s.Status() != 4) {
        state.SkipWithError("stream not analysing");
        return;
    }

    if (allocations.load() == 0) {  // the setup allocates: a zero means the counter is not in use
        state.SkipWithError("allocation counter not in use");
        return;
    }
    const std::uint64_t before = allocations.load();
    for (auto _ : state) FeedAll(s, ts);
    const std::uint64_t allocated = allocations.load() - before;

    if (s.Status() != 4) state.SkipWithError("stream left the analysing state");
    const auto packets = static_cast<std::int64_t>(ts.size() / iptv::kPacketSize);
    state.SetItemsProcessed(state.iterations() * packets);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
    state.counters["allocs"] = static_cast<double>(allocated);
    if (allocated != 0) state.SkipWithError("the packet path allocated");
}
BENCHMARK(BM_PacketPath)->ArgName("null_packets")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
