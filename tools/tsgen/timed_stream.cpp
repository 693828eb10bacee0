/*
 * Turns stream-time quantities into packet counts at a bitrate through PacketsIn, to build a
 * generator Config of a given length and fault spans in milliseconds.
 */
#include "tsgen/timed_stream.h"

#include <chrono>

#include "tsgen/sender.h"

namespace tsgen {

std::uint64_t PacketsInMs(double ms, double mbits) {
    return PacketsIn(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::duration<double, std::milli>(ms)),
                     mbits);
}

Config StreamOf(double seconds, double mbits) {
    Config cfg;
    cfg.maxPackets = PacketsInMs(seconds * 1000, mbits);
    cfg.psiEvery = static_cast<std::uint32_t>(PacketsInMs(100, mbits));
    cfg.pcrMbits = mbits;
    return cfg;
}

Faults::Span SpanOf(double fromMs, double ms, double mbits) {
    return {PacketsInMs(fromMs, mbits), PacketsInMs(ms, mbits)};
}

}  // namespace tsgen
