#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "group.h"
#include "listen_address.h"

namespace probe {

enum class Format { kText, kJson };

inline constexpr std::size_t kMaxGroups = 64;
// Bounds of --interval and --duration: a shorter interval would only spin, and any span up to
// ten years (315,576,000 s) still fits the clock when added to now.
inline constexpr double kMinIntervalS = 0.1;
inline constexpr double kMaxSeconds = 10 * 365.25 * 24 * 3600;

struct Options {
    std::string interface;
    std::vector<Group> groups;
    std::optional<double> duration;  // seconds; none: until SIGINT, SIGTERM or SIGHUP
    double interval = 1;             // seconds between samples
    double pidTimeout = 5;           // seconds without a packet that make a pid_error
    Format format = Format::kText;
    // The exporter: metrics served over HTTP while the probe runs.
    std::optional<ListenAddress> listen;
    bool quiet = false;  // no records on standard output
};

// Parses the command line into options, or into the exit code to end with: 0 after --help,
// 3 after a bad argument (its message already on standard error).
std::variant<Options, int> ParseOptions(int argc, char** argv);

}  // namespace probe
