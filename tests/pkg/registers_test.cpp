/*
 * Checks the engine's shared registers: the ordered set of watched PIDs, the list of elementary
 * stream entries keyed by PID, and the stream status with its packet counters. A table of
 * operation sequences drives the PID set and compares the listed PIDs, emptiness and membership
 * against the expected list. The stream list tests cover lookup sentinels, duplicate PIDs, and how
 * a live shared entry differs from an ESinfo snapshot. The last test has one thread change all
 * three registers while another reads them, so counts must only grow and lookups must stand up to
 * entries disappearing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "stream/active_pid.h"
#include "stream/counters.h"
#include "stream/elem_stream.h"

namespace pkgtest {
namespace {

using stream::ActivePIDStruct;
using stream::ElemStreamSlice;
using stream::ElemStreamStruct;
using PIDs = std::vector<std::uint16_t>;

// Adds in the given order, passing duplicates through so that Add itself must reject them.
void Fill(ActivePIDStruct& r, const PIDs& pids) {
    for (auto p : pids) r.Add(p);
}

// A fresh register is empty, but Clear leaves PID 0 listed, and Del can remove even that.
TEST(ActivePIDStruct, Operations) {
    struct Case {
        const char* name;
        std::function<void(ActivePIDStruct&)> ops;
        PIDs want;
    };
    const Case cases[] = {
        {"never cleared is empty", [](auto&) {}, {}},
        {"clear on empty", [](auto& r) { r.Clear(); }, {0}},
        {"clear on several", [](auto& r) { Fill(r, {0, 100, 256}); r.Clear(); }, {0}},
        {"add 0 after clear", [](auto& r) { r.Clear(); r.Add(0); }, {0}},
        {"add keeps order and no duplicates", [](auto& r) { Fill(r, {7, 0, 5, 7, 0}); }, {7, 0, 5}},
        {"del in the middle", [](auto& r) { Fill(r, {0, 5, 7}); r.Del(5); }, {0, 7}},
        {"del first then re-add", [](auto& r) { Fill(r, {0, 5, 7}); r.Del(0); r.Add(0); }, {5, 7, 0}},
        {"del absent", [](auto& r) { Fill(r, {0, 5, 7}); r.Del(9); }, {0, 5, 7}},
        {"del to empty", [](auto& r) { r.Clear(); r.Del(0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivePIDStruct r;
        c.ops(r);
        EXPECT_EQ(r.PIDs(), c.want);
        EXPECT_EQ(r.Empty(), c.want.empty());
        // Every PID is probed, 8191 being the highest a 13-bit PID field allows, so no unexpected
        // PID reports as active.
        for (std::uint16_t pid : {0, 5, 7, 9, 100, 256, 8191}) {
            const bool listed = std::find(c.want.begin(), c.want.end(), pid) != c.want.end();
            EXPECT_EQ(r.IsActive(pid), listed) << "pid " << pid;
        }
    }
}

// Returns a shared pointer, so the list and the test hold the very same entry.
std::shared_ptr<ElemStreamStruct> Entry(std::uint16_t pid, std::uint8_t type = 0x1B) {
    auto e = std::make_shared<ElemStreamStruct>();
    e->EsPID = pid;
    e->EsType = type;
    return e;
}

// An empty list answers with sentinels: -1 from IdxPID, 0xFFFF from PIDIdx, nullptr from ESIdx and
// a "no pid" error from ESinfo.
TEST(ElemStreamSlice, LookupsAndMarkers) {
    ElemStreamSlice s;
    s.Init();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.IdxPID(0x100), -1);
    EXPECT_EQ(s.PIDIdx(0), 0xFFFF);
    EXPECT_EQ(s.ESIdx(0), nullptr);
    auto [none, err] = s.ESinfo(0x100);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(err.Message(), "no pid");

    auto first200 = Entry(0x200, 0x02);
    s.Add(Entry(0x100));
    s.Add(first200);
    s.Add(Entry(0x300));
    s.Add(Entry(0x200, 0x24));  // already listed: not kept
    EXPECT_EQ(s.Count(), 3);
    // The first entry for 0x200, with type 0x02, stays listed; the later 0x24 entry is dropped.
    EXPECT_EQ(s.ESIdx(1), first200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.PIDIdx(i), 0x100 * (i + 1));
    EXPECT_EQ(s.IdxPID(0x300), 2);
    EXPECT_EQ(s.IdxPID(0x400), -1);
    // The lower-case idxpid gives the same index as IdxPID for a listed PID.
    EXPECT_EQ(s.idxpid(0x200), 1);
    // Indices below zero or at Count fall outside the list and get the sentinels.
    EXPECT_EQ(s.PIDIdx(-1), 0xFFFF);
    EXPECT_EQ(s.PIDIdx(static_cast<int>(s.Count())), 0xFFFF);
    EXPECT_EQ(s.ESIdx(-1), nullptr);
    EXPECT_EQ(s.ESIdx(static_cast<int>(s.Count())), nullptr);

    // Init empties the list again, and adding starts over from index 0.
    s.Init();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.IdxPID(0x100), -1);
    EXPECT_EQ(s.ESIdx(0), nullptr);
    s.Add(Entry(0x200));
    EXPECT_EQ(s.Count(), 1) << "counts restart after Init";
}

// ESIdx hands out the listed entry itself, while ESinfo returns a copy whose counts stay as they
// were when it was taken.
TEST(ElemStreamSlice, EntriesAreSharedAndSnapshotsAreNot) {
    ElemStreamSlice s;
    s.Init();
    s.Add(Entry(0x100, 0x1B));
    auto live = s.ESIdx(0);
    live->ShortCounter = 9;
    live->Pkt.IncrPkt(5);
    live->Pkt.IncrErr(2);

    auto [snap, err] = s.ESinfo(0x100);
    ASSERT_FALSE(err);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(snap->EsPID, 0x100);
    EXPECT_EQ(snap->EsType, 0x1B);
    EXPECT_EQ(snap->ShortCounter, 9);
    EXPECT_EQ(snap->Pkt.InfPkt(), 5u);
    EXPECT_EQ(snap->Pkt.InfErr(), 2u);

    s.ESIdx(0)->Pkt.IncrPkt(10);  // the receive task counts on into the listed entry
    EXPECT_EQ(live->Pkt.InfPkt(), 15u);
    EXPECT_EQ(snap->Pkt.InfPkt(), 5u);
    EXPECT_EQ(snap->Pkt.Identity(), live->Pkt.Identity()) << "a snapshot names the counts it was taken from";
}

// After Clear, status and all four counters read zero.
TEST(StreamStatStruct, ClearZeroesStatusAndEveryCounter) {
    stream::StreamStatStruct st;
    st.setStatus(4);
    for (stream::SCounter* c : {&st.CountPkt, &st.CarierLost, &st.countVideo, &st.countAudio}) {
        c->IncrPkt(3);
        c->IncrErr(4);
    }
    st.Clear();
    EXPECT_EQ(st.Status(), 0);
    for (stream::SCounter* c : {&st.CountPkt, &st.CarierLost, &st.countVideo, &st.countAudio}) {
        EXPECT_EQ(c->InfPkt(), 0u);
        EXPECT_EQ(c->InfErr(), 0u);
    }
}

// The receive task writes while the statistics and UI tasks read; with ThreadSanitizer this
// also shows a missing lock.
TEST(Registers, ConcurrentWriterAndReaders) {
    // The totals come to 2000 × 10 = 20000 packets and 40000 errors.
    constexpr int kRounds = 2000;
    constexpr int kPerRound = 10;
    stream::SCounter total;
    ElemStreamSlice list;
    ActivePIDStruct active;
    list.Init();
    active.Clear();

    std::thread writer([&] {
        for (int r = 0; r < kRounds; ++r) {
            // Every 100 rounds the list and the PID set are reset, so the reader sees them shrink
            // while it walks them.
            if (r % 100 == 0) {
                list.Init();
                active.Clear();
            }
            // The PID cycles through seven values; each round adds 0x100 + r%7 and deletes 0x100 +
            // (r+3)%7, which is always a different PID.
            const auto pid = static_cast<std::uint16_t>(0x100 + r % 7);
            active.Add(pid);
            list.Add(Entry(pid));
            // The lookup right after Add finds an entry for pid even when Add kept an older one,
            // since only this thread writes.
            auto e = list.ESIdx(list.IdxPID(pid));
            for (int i = 0; i < kPerRound; ++i) {
                e->Pkt.IncrPkt(1);
                total.IncrPkt(1);
                total.IncrErr(2);
            }
            active.Del(static_cast<std::uint16_t>(0x100 + (r + 3) % 7));
        }
    });
    std::thread reader([&] {
        std::uint64_t last = 0;
        for (int r = 0; r < kRounds * 2; ++r) {
            const std::uint64_t now = total.InfPkt();
            EXPECT_GE(now, last) << "counts only grow";
            last = now;
            const auto n = list.Count();
            for (int i = 0; i < n; ++i) {
                // If the list shrank after Count was read, PIDIdx returns 0xFFFF, ESinfo fails,
                // and the entry is skipped.
                if (auto [snap, err] = list.ESinfo(list.PIDIdx(i)); !err) {
                    EXPECT_EQ(snap->EsType, 0x1B);
                }
            }
            // The answer is thrown away; the call only races the writer's Add and Del.
            active.IsActive(0x101);
        }
    });
    writer.join();
    reader.join();
    // Once both threads have joined, the counts must be exact.
    EXPECT_EQ(total.InfPkt(), std::uint64_t{kRounds} * kPerRound);
    EXPECT_EQ(total.InfErr(), 2u * kRounds * kPerRound);
}

}  // namespace
}  // namespace pkgtest
