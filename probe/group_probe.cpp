/*
 * Wraps one group's stream object for the probe: the constructor wires the engine's diagnostic
 * lines, source and pid timeout, Init lets the engine check the settings, and Start runs the
 * receive loop on a jthread whose stop token RequestStop triggers. Metrics and Snapshot read the
 * running object from the caller's thread. Metrics fills in the names, and Snapshot builds a
 * record from those metrics plus the engine's own first-video-stream figures, with the PAT and PMT
 * texts on the final one.
 */
#include "group_probe.h"

#include <utility>

namespace probe {

namespace {

// Yields the current bitrate of the first published stream statistic. It gives 0 when nothing is
// published yet or the published set has no first entry.
double firstMbps(const iptv::Published<streamstat::StreamExStatStruct>& holder) {
    const auto stats = holder.Load();
    const auto first = stats ? stats->First() : nullptr;
    return first ? first->GetCurBitrate().second : 0.0;
}

}  // namespace

GroupProbe::GroupProbe(std::string ifName, const Group& group, std::chrono::nanoseconds pidTimeout)
    : ifName_(std::move(ifName)), address_(group.Address()), group_(group.Text()), diag_(group_) {
    // diag_ was built from group_ in the initializer list, which works only because group_ is
    // declared before diag_.
    stream_.SetDiagSink([this](const char* line) { diag_.Line(line); });
    stream_.SetSource(group.source);
    stream_.SetPidTimeout(pidTimeout);
}

iptv::Error GroupProbe::Init() { return stream_.Init(ifName_, address_); }

void GroupProbe::Start() {
    // The jthread hands its stop token to Run. Its destructor would also request a stop and join
    // if Join was never called.
    task_ = std::jthread([this](std::stop_token stop) { stream_.Run(stop); });
}

void GroupProbe::Join() {
    if (task_.joinable()) task_.join();
}

GroupMetrics GroupProbe::Metrics() {
    // group and interface are views into this probe's strings, so the result must not outlive the
    // probe.
    GroupMetrics m = ReadGroupMetrics(stream_, videoTotals_);
    m.group = group_;
    m.interface = ifName_;
    return m;
}

Record GroupProbe::Snapshot(double elapsedS, bool final) {
    // Taking the metrics also keeps the video totals up to date between scrapes.
    const GroupMetrics m = Metrics();
    Record r;
    r.final = final;
    r.group = group_;
    r.interface = ifName_;
    r.elapsedS = elapsedS;
    r.status = m.status;
    r.carrier = m.carrier;
    r.packets = m.packets;
    r.errors = m.errors;
    r.bitrateMbps = m.bitrateMbps;
    // Records show the first video stream with the engine's own counts. The list may be empty
    // for a moment while a changed PAT is taken in.
    if (const auto es = stream_.ElemStream.ESIdx(0)) {
        r.videoPid = es->EsPID;
        r.videoPackets = es->Pkt.InfPkt();
        r.videoErrors = es->Pkt.InfErr();
    }
    r.videoBitrateMbps = firstMbps(stream_.ExStat);
    r.carrierLostS = m.carrierLostS;
    r.kernelDrops = m.kernelDrops;
    r.quality = m.quality;
    if (const auto err = stream_.LastError()) r.lastError = err.Message();
    if (final) {
        // Final records only: an empty PMT list or a null first entry leaves r.pmt empty.
        if (const auto pat = stream_.TablePAT.Load()) r.pat = pat->String();
        const auto pmts = stream_.TablePMT.Load();
        if (pmts && !pmts->empty() && pmts->front()) r.pmt = pmts->front()->String();
    }
    // Sticky. Once any snapshot has seen the analysing status, later records keep true even after
    // the status turns cancelled or failed.
    reachedAnalysis_ = reachedAnalysis_ || r.status == stream::kStatusAnalysing;
    r.reachedAnalysis = reachedAnalysis_;
    return r;
}

}  // namespace probe
