// The engine's per-packet path on datagrams held in memory: header decode, stream-wide
// count, the quality checks of every PID, active-register test, full decode of active PIDs and
// their analysis, all through IptvStream::doDatagram on a stream that is analysing its programme.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Datagrams arrive a millisecond apart (about 10.5 Mbit/s), and the quality interval ends every
// second of that clock, as the statistics task would end it: the quality checks' clocks and the
// Delay Factor see a live stream's arrivals.
class Feeder {
  public:
    void FeedAll(stream::IptvStream& s, std::span<const std::uint8_t> ts) {
        for (std::size_t at = 0; at < ts.size(); at += kDatagram) {
            arrival_ += std::chrono::milliseconds(1);
            if (++datagrams_ % 1000 == 0) s.EndQualityInterval(std::chrono::seconds(1));
            s.doDatagram(ts.subspan(at, std::min(kDatagram, ts.size() - at)), arrival_);
        }
    }

  private:
    std::chrono::sys_time<std::chrono::nanoseconds> arrival_{std::chrono::seconds(1'700'000'000)};
    std::uint64_t datagrams_ = 0;
};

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
    Feeder feeder;
    feeder.FeedAll(s, ts);  // finds PAT and PMT: from here on the stream is analysed
    if (s.Status() != 4) {
        state.SkipWithError("stream not analysing");
        return;
    }

    if (allocations.load() == 0) {  // the setup allocates: a zero means the counter is not in use
        state.SkipWithError("allocation counter not in use");
        return;
    }
    const std::uint64_t before = allocations.load();
    for (auto _ : state) feeder.FeedAll(s, ts);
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
