#pragma once

#include <string>

namespace probetest {

// `promtool check metrics` on the text: its exit status, and what it printed into `output`.
int PromtoolCheckMetrics(const std::string& text, std::string* output);

}  // namespace probetest
