#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child.h"
#include "tsgen/generator.h"

namespace probetest {

// Sends the generator's packets to the group on lo at `mbits`, from the local address `source`
// or the kernel's choice, paced evenly or in bursts of `burst`; returns what was produced.
tsgen::Stats Send(const std::string& group, tsgen::Config cfg, double mbits = 20,
                  const std::string& source = {}, std::chrono::nanoseconds burst = {});

// A stream of n packets with the given video packets left out.
tsgen::Config Packets(std::uint64_t n, std::vector<tsgen::Faults::Drop> drops = {});

// A probe on lo for the groups in JSON, sampling fast so that the test sees the joins.
std::vector<std::string> JsonArgs(const std::vector<std::string>& groups);

// True once a sample of every group has been written, that is, every group has joined.
bool AllJoined(const std::vector<std::string>& lines, std::size_t groups);

// The final record of each group, by group.
std::map<std::string, nlohmann::ordered_json> Finals(const Child& probe);

}  // namespace probetest
