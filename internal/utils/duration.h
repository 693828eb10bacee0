#pragma once

#include <chrono>
#include <string>

namespace utils {

// Short text of a span: "59s", "1m:0s", "1h:2:5s", "1d:0h:0m:0s". Fractions are truncated;
// a negative span always takes the seconds form.
std::string HumanizeDuration(std::chrono::nanoseconds d);

}  // namespace utils
