// A scrape of 64 groups as the probe serves it: every group's figures read from a real stream
// object, which analyses a generated stream fed offline, and the page rendered.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "group_metrics.h"
#include "metrics.h"
#include "stream/iptv_stream.h"
#include "tsgen/generator.h"

namespace {

constexpr int kGroups = 64;

struct Group {
    std::string name;
    stream::IptvStream stream;
    probe::VideoTotals video;
};

// A stream object that has analysed 20,000 packets with a few missing, and has its
// per-second statistics.
bool feed(Group& g) {
    if (g.stream.Init("lo", g.name) || g.stream.StartOffline()) return false;
    tsgen::Config cfg;
    cfg.maxPackets = 20000;
    cfg.faults.dropVideo = {{1000, 3}};
    tsgen::Generator gen(cfg);
    std::array<std::uint8_t, tsgen::kMaxDatagram> buf;
    while (const auto n = gen.Next(buf)) g.stream.doDatagram({buf.data(), *n});
    g.stream.initStatTotal();
    g.stream.doStatO();
    g.stream.doStatTotal();
    return g.stream.Status() == stream::kStatusAnalysing;
}

void BM_MetricsPage64Groups(benchmark::State& state) {
    std::vector<std::unique_ptr<Group>> groups;
    for (int i = 0; i < kGroups; ++i) {
        auto g = std::make_unique<Group>();
        g->name = "239.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ":5500";
        if (!feed(*g)) {
            state.SkipWithError("a stream did not reach analysis");
            return;
        }
        groups.push_back(std::move(g));
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<probe::GroupMetrics> metrics;
        metrics.reserve(groups.size());
        for (auto& g : groups) {
            probe::GroupMetrics m = probe::ReadGroupMetrics(g->stream, g->video);
            m.group = g->name;
            m.interface = "eth0";
            metrics.push_back(m);
        }
        const std::string page = probe::RenderMetrics(metrics);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsPage64Groups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
