#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace probe {

enum class Format { kText, kJson };

inline constexpr std::size_t kMaxGroups = 64;

struct Options {
    std::string interface;
    std::vector<std::string> groups;
    std::optional<double> duration;  // seconds; none: until SIGINT or SIGTERM
    double interval = 1;             // seconds between samples
    Format format = Format::kText;
};

// Parses the command line into options, or into the exit code to end with: 0 after --help,
// 3 after a bad argument (its message already on standard error).
std::variant<Options, int> ParseOptions(int argc, char** argv);

}  // namespace probe
