#pragma once

#include <string>

namespace probetest {

// `promtool check metrics` on the text: 0 when promtool finds nothing to remark but that the
// two bitrate families are in bits, the unit operators asked for, where Prometheus' base unit
// would be bytes; otherwise promtool's exit status. `output` holds every other remark.
int PromtoolCheckMetrics(const std::string& text, std::string* output);

}  // namespace probetest
