/*
 * Builds the Prometheus page from a table of families. Each entry pairs a name, help text and type
 * with a function that pulls its value out of one group's metrics. RenderMetrics walks the table
 * family by family, writing each header once and then one sample per group. It ends with the TR
 * 101 290 family, which has one sample per group and per check, taken through quality::kChecks.
 */
#include "metrics.h"

#include "exposition.h"

namespace probe {

namespace {

using Type = Exposition::Type;
using Value = Exposition::Value;

// The engine's bitrates are in Mbit/s of 1,048,576 bits; Prometheus' base unit is the byte.
constexpr double kBitsPerMbit = 1024.0 * 1024.0;

// A family with one series per group.
struct GroupFamily {
    // The metric name, which must stay unique within the page.
    std::string_view name;
    std::string_view help;
    Type type;
    // A plain function pointer; the table's captureless lambdas convert to it.
    Value (*value)(const GroupMetrics&);
};

// The table's order is the page's order. Bitrates are scaled from the engine's Mbit of 1,048,576
// bits: 2.0 gives 2,097,152 bits per second. The delay factor is divided by 1000 to turn
// milliseconds into seconds. Status widens to a 64-bit integer, and carrier becomes 1 or 0.
const GroupFamily kGroupFamilies[] = {
    {"iptv_status",
     "Stream status code: 1 ready, 2 joined and waiting for the PAT, 3 waiting for a PMT, "
     "4 analysing, 252 cancelled, 255 failed.",
     Type::kGauge, [](const GroupMetrics& m) -> Value { return std::uint64_t{m.status}; }},
    {"iptv_carrier", "1 while the analysed programme arrives, 0 after a second without datagrams.",
     Type::kGauge, [](const GroupMetrics& m) -> Value { return std::uint64_t{m.carrier}; }},
    {"iptv_packets_total", "Transport stream packets received with a good header, all PIDs.",
     Type::kCounter, [](const GroupMetrics& m) -> Value { return m.packets; }},
    {"iptv_continuity_errors_total",
     "Packets missing from the watched video streams, found by their continuity counters.",
     Type::kCounter, [](const GroupMetrics& m) -> Value { return m.errors; }},
    {"iptv_video_packets_total",
     "Packets of every video stream the group has had while the probe runs.", Type::kCounter,
     [](const GroupMetrics& m) -> Value { return m.video.packets; }},
    {"iptv_video_continuity_errors_total",
     "Packets missing from every video stream the group has had while the probe runs.",
     Type::kCounter, [](const GroupMetrics& m) -> Value { return m.video.errors; }},
    {"iptv_bitrate_bits_per_second",
     "Bitrate of the whole stream in the last second, 188 bytes a packet.", Type::kGauge,
     [](const GroupMetrics& m) -> Value { return m.bitrateMbps * kBitsPerMbit; }},
    {"iptv_video_bitrate_bits_per_second",
     "Bitrate of the video streams in the last second, 188 bytes a packet.", Type::kGauge,
     [](const GroupMetrics& m) -> Value { return m.videoBitrateMbps * kBitsPerMbit; }},
    {"iptv_carrier_lost_seconds_total",
     "Seconds without any datagram while the stream was being analysed.", Type::kCounter,
     [](const GroupMetrics& m) -> Value { return m.carrierLostS; }},
    {"iptv_kernel_drops_total",
     "Datagrams the kernel dropped because the group's receive buffer was full.", Type::kCounter,
     [](const GroupMetrics& m) -> Value { return m.kernelDrops; }},
    {"iptv_rejected_datagrams_total",
     "Datagrams dropped whole because their length is not a multiple of 188 bytes.", Type::kCounter,
     [](const GroupMetrics& m) -> Value { return m.rejectedDatagrams; }},
    {"iptv_mdi_delay_factor_seconds",
     "Media Delivery Index (RFC 4445) Delay Factor of the last complete second: the receive "
     "buffer that absorbs the network's jitter.",
     Type::kGauge, [](const GroupMetrics& m) -> Value { return m.quality.mdiDfMs / 1000; }},
    {"iptv_mdi_media_loss_rate",
     "Media Delivery Index (RFC 4445) Media Loss Rate of the last complete second: transport "
     "stream packets lost per second, all PIDs.",
     Type::kGauge, [](const GroupMetrics& m) -> Value { return m.quality.mdiMlr; }},
};

}  // namespace

// With no groups, every family still gets its header and simply has no samples.
std::string RenderMetrics(std::span<const GroupMetrics> groups) {
    Exposition out;
    for (const GroupFamily& family : kGroupFamilies) {
        out.Family(family.name, family.help, family.type);
        for (const GroupMetrics& g : groups) {
            // A group and interface pair identifies one series. This is why options refuses a
            // group given twice with --listen.
            out.Sample({{"group", g.group}, {"interface", g.interface}}, family.value(g));
        }
    }
    out.Family("iptv_tr101290_errors_total",
               "ETSI TR 101 290 errors of the first priority (sync_byte_error, pat_error, "
               "cc_error, pmt_error, pid_error) and the second (transport_error, crc_error, "
               "pcr_repetition_error, pcr_discontinuity_error, pts_error).",
               Type::kCounter);
    for (const GroupMetrics& g : groups) {
        // c.count is a pointer to a member of the tr101290 counts, so each check reads its own
        // counter from the same snapshot.
        for (const quality::Check& c : quality::kChecks) {
            out.Sample({{"group", g.group}, {"interface", g.interface}, {"check", c.name}},
                       g.quality.tr101290.*c.count);
        }
    }
    // Moving out of the exposition hands over its buffer rather than copying the page.
    return std::move(out).Take();
}

}  // namespace probe
