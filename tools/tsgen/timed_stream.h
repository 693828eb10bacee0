#pragma once

#include <cstdint>

#include "tsgen/generator.h"

namespace tsgen {

// Generator settings in stream time rather than packet counts, for a stream sent at `mbits`.

// Stream packets in `ms` of stream time.
std::uint64_t PacketsInMs(double ms, double mbits);
// A stream of `seconds` with a PAT and PMT every 100 ms, as tssend makes it by default.
Config StreamOf(double seconds, double mbits);
// The stretch of packets from `fromMs` that lasts `ms`: where a fault starts and how long it holds.
Faults::Span SpanOf(double fromMs, double ms, double mbits);

}  // namespace tsgen
