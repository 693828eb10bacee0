/*
 * Takes one snapshot of a stream's counters into GroupMetrics. The total bitrate comes from
 * ExStatTotal and the video bitrate from ExStat. VideoTotals is handed to Observe on each call by
 * reference, so the caller keeps it between snapshots.
 */
#include "group_metrics.h"

namespace probe {

namespace {

// The current bitrates of the holder's streams added up; 0 before the first sample.
double currentMbps(const iptv::Published<streamstat::StreamExStatStruct>& holder) {
    double sum = 0;
    if (const auto stats = holder.Load()) {
        // Sums the second value of each elementary stream's current bitrate pair.
        for (const auto& es : stats->Es) sum += es->GetCurBitrate().second;
    }
    return sum;
}

}  // namespace

GroupMetrics ReadGroupMetrics(const stream::IptvStream& s, VideoTotals& video) {
    GroupMetrics m;
    m.status = s.Status();
    m.carrier = s.IsCarrier();
    m.packets = s.StreamStatus.CountPkt.InfPkt();
    m.errors = s.StreamStatus.CountPkt.InfErr();
    m.bitrateMbps = currentMbps(s.ExStatTotal);
    m.video = video.Observe(s.ElemStream);
    m.videoBitrateMbps = currentMbps(s.ExStat);
    m.carrierLostS = s.StreamStatus.CarierLost.InfErr();
    m.kernelDrops = s.KernelDrops();
    m.rejectedDatagrams = s.RejectedDatagrams();
    m.quality = s.Quality();
    return m;
}

}  // namespace probe
