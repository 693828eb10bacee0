// The probe's stream quality figures end to end: our sender puts faults into streams sent
// through lo inside a private network namespace, and the probe's final records count them
// exactly; its Delay Factor tells paced from bursty sending.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "netns.h"
#include "probe_run.h"
#include "record_keys.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"
#include "tsgen/timed_stream.h"

namespace {

using namespace probetest;
using json = nlohmann::ordered_json;

// The record's tr101290 object when only `counts` are not 0.
json counts(const json& nonZero) {
    json all;
    for (const std::string& name : kTr101290Keys) all[name] = nonZero.value(name, 0);
    return all;
}

class ProbeQuality : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
};

constexpr double kMbits = 4;

tsgen::Faults::Span span(double fromMs, double ms) { return tsgen::SpanOf(fromMs, ms, kMbits); }

// Faults sent all at once, a group each, to two probes: the one whose groups have only
// second-priority faults exits 0, the one with a PAT or PMT missing exits 1. Times lie well
// inside the limits so that scheduling cannot change a count: PAT and PMT come every 100 ms, so
// a stop of 1.2 s leaves a gap of 1.2 to 1.3 s, two whole 0.5 s; a PCR gap of 95 ms is two
// whole 40 ms and no PCR step above 100 ms.
TEST_F(ProbeQuality, FaultsCountExactlyInTheFinalRecords) {
    struct Case {
        std::string group;
        tsgen::Faults faults;
        json expected;  // the checks that are not 0
    };
    const std::vector<Case> secondPriority = {
        {"239.21.2.1:5600", {}, json::object()},
        {"239.21.2.2:5600", {.badCrcPat = {3, 7}, .badCrcPmt = {5}}, {{"crc_error", 3}}},
        {"239.21.2.3:5600", {.teiNull = {0, 10, 11, 50, 200}}, {{"transport_error", 5}}},
        {"239.21.2.4:5600", {.pcrGap = {span(1000, 95)}}, {{"pcr_repetition_error", 2}}},
        {"239.21.2.5:5600",
         {.pcrJump = {{tsgen::PacketsInMs(1000, kMbits), 500},
                      {tsgen::PacketsInMs(2000, kMbits), -200}}},
         {{"pcr_discontinuity_error", 2}}},
    };
    const std::vector<Case> firstPriority = {
        {"239.21.2.6:5600", {.stopPat = {span(1000, 1200)}}, {{"pat_error", 2}}},
        {"239.21.2.7:5600", {.stopPmt = {span(1000, 1200)}}, {{"pmt_error", 2}}},
    };
    const auto groupsOf = [](const std::vector<Case>& cases) {
        std::vector<std::string> groups;
        for (const auto& c : cases) groups.push_back(c.group);
        return groups;
    };
    Child second(JsonArgs(groupsOf(secondPriority)));
    Child first(JsonArgs(groupsOf(firstPriority)));
    ASSERT_TRUE(second.WaitForOutput([](const auto& l) { return AllJoined(l, 5); }));
    ASSERT_TRUE(first.WaitForOutput([](const auto& l) { return AllJoined(l, 2); }));

    std::vector<Case> all = secondPriority;
    all.insert(all.end(), firstPriority.begin(), firstPriority.end());
    std::vector<tsgen::Generator> gens;
    gens.reserve(all.size());
    std::vector<tsgen::Flow> flows;
    for (const auto& c : all) {
        tsgen::Config cfg = tsgen::StreamOf(3, kMbits);
        cfg.faults = c.faults;
        flows.push_back({&gens.emplace_back(cfg), c.group});
    }
    tsgen::SendOptions opt;
    opt.mbits = kMbits;
    const auto sent = tsgen::SendFlows(flows, opt);
    ASSERT_FALSE(sent.error) << sent.error.Message();
    std::this_thread::sleep_for(200ms);
    second.Signal(SIGINT);
    first.Signal(SIGINT);
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    EXPECT_EQ(first.Wait(), 1) << first.Stderr();

    auto finals = Finals(second);
    finals.merge(Finals(first));
    ASSERT_EQ(finals.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].group);
        const json& r = finals.at(all[i].group);
        const tsgen::Stats& st = gens[i].GetStats();
        EXPECT_EQ(r["packets"], st.countedPackets);
        EXPECT_EQ(r["kernel_drops"], 0);
        EXPECT_EQ(r["tr101290"], counts(all[i].expected));
        // What the generator promises whatever the timing.
        EXPECT_EQ(r["tr101290"]["transport_error"], st.quality.transport);
        EXPECT_EQ(r["tr101290"]["crc_error"], st.quality.crc);
        EXPECT_EQ(r["tr101290"]["pcr_discontinuity_error"], st.quality.pcrDiscontinuity);
        EXPECT_EQ(r["mdi_mlr"], 0);
    }
}

// Paced or in bursts of 100 ms every 100 ms: the Delay Factor is one datagram's time or the
// burst's, within 20 %. Paced at 0.5 Mbit/s a datagram of seven packets takes 20 ms, so that the
// scheduling jitter of a busy machine stays small beside it. The probe stops while the bursts
// still come: an interval that ends with the stream may hold a single burst, whose Delay Factor
// says nothing.
TEST_F(ProbeQuality, DelayFactorTellsPacedFromBurstySending) {
    const std::string paced = "239.21.2.8:5600", bursty = "239.21.2.9:5600";
    Child probe(JsonArgs({paced, bursty}));
    ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 2); }));
    constexpr double kPacedMbits = 0.5, kBurstyMbits = 2;
    std::jthread burstSender(
        [&] { Send(bursty, tsgen::StreamOf(4.5, kBurstyMbits), kBurstyMbits, {}, 100ms); });
    Send(paced, tsgen::StreamOf(3.5, kPacedMbits), kPacedMbits);
    std::this_thread::sleep_for(200ms);
    probe.Signal(SIGINT);
    ASSERT_EQ(probe.Wait(), 0) << probe.Stderr();

    const auto finals = Finals(probe);
    const double datagramMs = 7 * 188 * 8 / (kPacedMbits * 1048576) * 1000;
    const json& p = finals.at(paced);
    EXPECT_NEAR(p["mdi_df_ms"].get<double>(), datagramMs, datagramMs * 0.2) << p.dump();
    // Over the whole test one late wake-up may add a few milliseconds.
    EXPECT_LT(p["mdi_df_max_ms"].get<double>(), 2 * datagramMs) << p.dump();
    const json& b = finals.at(bursty);
    EXPECT_NEAR(b["mdi_df_ms"].get<double>(), 100, 20) << b.dump();
    EXPECT_NEAR(b["mdi_df_max_ms"].get<double>(), 100, 20) << b.dump();
    for (const json* r : {&p, &b}) {
        EXPECT_EQ((*r)["kernel_drops"], 0);
        EXPECT_EQ((*r)["mdi_mlr"], 0);
    }
}

}  // namespace
