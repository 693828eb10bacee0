/*
 * Helpers for the probe's end-to-end tests. They build a generator configuration, send it to a
 * group, build the probe's JSON command line, and read the probe's JSON output back by group.
 */
#include "probe_run.h"

#include <gtest/gtest.h>

#include "tsgen/sender.h"

namespace probetest {

tsgen::Stats Send(const std::string& group, tsgen::Config cfg, double mbits,
                  const std::string& source, std::chrono::nanoseconds burst) {
    tsgen::Generator gen(cfg);
    tsgen::SendOptions opt;
    opt.group = group;
    opt.source = source;
    opt.mbits = mbits;
    opt.burst = burst;
    const auto result = tsgen::Send(gen, opt);
    // This check does not stop the test, so after a send error the generator's statistics are
    // still returned for the caller's checks.
    EXPECT_FALSE(result.error) << result.error.Message();
    return gen.GetStats();
}

tsgen::Config Packets(std::uint64_t n, std::vector<tsgen::Faults::Drop> drops) {
    tsgen::Config cfg;
    cfg.maxPackets = n;
    cfg.faults.dropVideo = std::move(drops);
    return cfg;
}

std::vector<std::string> JsonArgs(const std::vector<std::string>& groups) {
    std::vector<std::string> args = {"--interface", "lo", "--format", "json", "--interval", "0.1"};
    // Each group adds one "--group" pair after the six fixed arguments, so two groups give ten
    // arguments.
    for (const auto& g : groups) args.insert(args.end(), {"--group", g});
    return args;
}

bool AllJoined(const std::vector<std::string>& lines, std::size_t groups) {
    std::size_t joined = 0;
    // Each "joined" line adds one and the test is ">=", so with two groups any two such lines are
    // enough.
    for (const auto& j : JsonLines(lines)) joined += j["status_name"] == "joined" ? 1 : 0;
    return joined >= groups;
}

std::map<std::string, nlohmann::ordered_json> Finals(const Child& probe) {
    std::map<std::string, nlohmann::ordered_json> out;
    for (const auto& j : JsonLines(probe.StdoutLines())) {
        // If a group has more than one final record, the later record replaces the earlier one.
        if (j["type"] == "final") out[j["group"].get<std::string>()] = j;
    }
    return out;
}

}  // namespace probetest
