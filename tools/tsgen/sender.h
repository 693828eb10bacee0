#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "iptv/error.h"
#include "tsgen/generator.h"

namespace tsgen {

struct SendOptions {
    std::string interface = "lo";  // multicast goes out of this interface
    std::string group;             // "a.b.c.d:port"
    // The local IPv4 address the datagrams come from (the socket is bound to it); empty: the
    // kernel's choice.
    std::string source;
    double mbits = 10;  // 1 Mbit = 1,048,576 bits, 188 bytes per packet
    int ttl = 1;
    // Sending ends after this span (pause included) or when the generator's maxPackets are
    // out, whichever comes first; at least one of the two must be set.
    std::chrono::nanoseconds duration{0};
    struct Pause {
        std::chrono::nanoseconds at{0};      // from the start of sending
        std::chrono::nanoseconds length{0};  // nothing is sent for this long
    };
    std::optional<Pause> pause;
    // Above 0: every `burst` the traffic of the next `burst` goes out at once, the same mean
    // rate in bunches; 0: paced by the clock in about a millisecond's batches.
    std::chrono::nanoseconds burst{0};
};

struct SendResult {
    std::uint64_t datagrams = 0;  // datagrams the socket accepted
    std::uint64_t bytes = 0;
    std::chrono::nanoseconds elapsed{0};
    iptv::Error error;  // set when setup or a send failed; sending stopped there
};

// Checks the options without touching the network.
iptv::Error Validate(const SendOptions& opt);

// Sends the generator's datagrams to the group at the given bitrate, paced by the clock in
// small batches. Returns when the duration or the packets are used up, on a send error, or soon
// after `stop` is requested. Every generated datagram is sent, so gen.GetStats() describes the
// traffic exactly unless an error is reported.
SendResult Send(Generator& gen, const SendOptions& opt, std::stop_token stop = {});

// One stream of a send to several groups: its own generator and group.
struct Flow {
    Generator* gen;
    std::string group;  // "a.b.c.d:port"
};

// Send for several streams at once from one socket and thread: each flow at opt.mbits, their
// batches taken in turn. The groups are the flows' (opt.group is not used); the send ends when
// the duration is up or every flow's packets are, and the result counts all flows.
SendResult SendFlows(std::span<const Flow> flows, const SendOptions& opt,
                     std::stop_token stop = {});

// Packets in `span` at `mbits`; used to space the PAT/PMT repetitions in time.
std::uint64_t PacketsIn(std::chrono::nanoseconds span, double mbits);

}  // namespace tsgen
