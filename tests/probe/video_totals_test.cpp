// Video counters across re-created streams: they add up every stream and never go back.
#include "video_totals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using probe::VideoTotals;
using stream::ElemStreamSlice;
using stream::ElemStreamStruct;

std::shared_ptr<ElemStreamStruct> addStream(ElemStreamSlice& list, std::uint16_t pid) {
    auto es = std::make_shared<ElemStreamStruct>();
    es->EsPID = pid;
    list.Add(es);
    return es;
}

void expectSum(VideoTotals& totals, const ElemStreamSlice& list, std::uint64_t packets,
               std::uint64_t errors) {
    const auto sum = totals.Observe(list);
    EXPECT_EQ(sum.packets, packets);
    EXPECT_EQ(sum.errors, errors);
}

TEST(VideoTotals, KeepTheLastCountsOfReplacedStreams) {
    ElemStreamSlice list;
    list.Init();
    VideoTotals totals;
    expectSum(totals, list, 0, 0);

    // Two video streams are added up.
    auto a = addStream(list, 0x101);
    auto b = addStream(list, 0x102);
    a->Pkt.IncrPkt(100);
    a->Pkt.IncrErr(2);
    b->Pkt.IncrPkt(10);
    expectSum(totals, list, 110, 2);

    // Counted after the last look, just before a PAT change replaced the streams.
    a->Pkt.IncrPkt(50);
    list.Init();
    expectSum(totals, list, 160, 2);  // a moment with no stream listed

    // A re-created stream on the same PID starts from zero and adds to the rest.
    auto a2 = addStream(list, 0x101);
    a2->Pkt.IncrPkt(7);
    a2->Pkt.IncrErr(1);
    expectSum(totals, list, 167, 3);
    a2->Pkt.IncrPkt(3);
    expectSum(totals, list, 170, 3);
}

// Scrapes observe from several threads while the receive side replaces its streams: no
// observer sees the totals go back, and no stream is counted twice.
TEST(VideoTotals, ConcurrentObserversNeverGoBackNorCountTwice) {
    ElemStreamSlice list;
    list.Init();
    VideoTotals totals;
    constexpr int kRebuilds = 300, kPacketsEach = 100;
    std::atomic<bool> done{false};
    std::atomic<int> wentBack{0};
    std::atomic<std::uint64_t> highest{0};
    std::vector<std::jthread> observers;
    for (int i = 0; i < 3; ++i) {
        observers.emplace_back([&] {
            std::uint64_t last = 0;
            while (!done.load()) {
                const std::uint64_t now = totals.Observe(list).packets;
                if (now < last) wentBack.fetch_add(1);
                last = now;
                std::uint64_t h = highest.load();
                while (now > h && !highest.compare_exchange_weak(h, now)) {
                }
            }
        });
    }
    for (int r = 0; r < kRebuilds; ++r) {
        list.Init();
        auto es = addStream(list, static_cast<std::uint16_t>(0x100 + r % 2));
        for (int p = 0; p < kPacketsEach; ++p) es->Pkt.IncrPkt(1);
    }
    done.store(true);
    observers.clear();
    EXPECT_EQ(wentBack.load(), 0);
    EXPECT_LE(highest.load(), std::uint64_t{kRebuilds} * kPacketsEach);
    EXPECT_LE(totals.Observe(list).packets, std::uint64_t{kRebuilds} * kPacketsEach);
}

}  // namespace
