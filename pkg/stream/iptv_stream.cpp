/*
 * Carries a test through its life. Init checks and stores the interface and the group, stops any
 * earlier statistics task, and sets status and counters back to ready. Run and StartOffline then
 * reset the per-run registers, tables and statistics, and go on only from status ready. The last
 * error is kept with its function name under its own mutex.
 */
#include "stream/iptv_stream.h"

#include <arpa/inet.h>

#include <cstdio>

namespace stream {

IptvStream::IptvStream() : patSections_(tablepat::kMinPatLength) {}

// The destructor body runs before any member is destroyed, so stopStatTask still finds them all in
// place.
IptvStream::~IptvStream() { stopStatTask(); }

iptv::Error IptvStream::Init(const std::string& ifName, const std::string& group) {
    // Cleared first, so an Init that fails leaves no interface name stored.
    IfName_.clear();
    if (ifName.empty()) return iptv::Error("invild interface name");
    IfName_ = ifName;

    auto [addr, resolveErr] = iptv::ResolveUDPAddr(group);
    if (resolveErr) {
        ipGroup_.reset();
        return iptv::Error("invild multicast group");
    }
    // The group is stored before the port and IPv4 checks, so a failure there leaves it set while
    // the status stays unchanged.
    ipGroup_ = addr;
    if (addr.Port < 1024) return iptv::Error("invild multicast group port");
    if (!addr.IsIPv4()) return iptv::Error("invild multicast group ipv4");

    // The statistics task of an earlier test reads the counters about to be reset.
    stopStatTask();
    initBuf();
    tmpPat_ = std::make_shared<tablepat::MpegTSPAT>();
    StreamStatus.Clear();
    // Run and StartOffline both require exactly this status.
    StreamStatus.setStatus(kStatusReady);
    kernelDrops_.Reset();
    rejected_.store(0);
    return {};
}

void IptvStream::initBuf() {
    if (!batch_) batch_ = std::make_unique<streamfunc::DatagramBatch>();
}

void IptvStream::resetForRun() {
    stopStatTask();
    ActivePID.Clear();
    ElemStream.Init();
    resetTables();
    quality_.Reset();
    ExStat.Store(std::make_shared<streamstat::StreamExStatStruct>());
    ExStatTotal.Store(std::make_shared<streamstat::StreamExStatStruct>());
}

iptv::Error IptvStream::Run(std::stop_token token) {
    // The reset comes before the status check, so a refused start still clears the registers and
    // statistics.
    resetForRun();
    if (Status() != kStatusReady) return iptv::Error("status not ready to start");
    ctxCTX_ = std::move(token);
    // The carrier is reported off before the loop and again after it returns, whatever state the
    // loop left it in.
    carrierOff();
    doWork();
    carrierOff();
    return {};
}

iptv::Error IptvStream::StartOffline() {
    resetForRun();
    if (Status() != kStatusReady) return iptv::Error("status not ready to start");
    carrierOff();
    // With no socket to join, status moves straight to joined.
    StreamStatus.setStatus(kStatusJoined);
    return {};
}

std::string IptvStream::McastGroup() const {
    if (!ipGroup_) return {};
    // With a source, its dotted address comes before the group, joined by "@".
    if (!source_) return ipGroup_->String();
    char source[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, source_->data(), source, sizeof source);
    return std::string(source) + "@" + ipGroup_->String();
}

iptv::Error IptvStream::LastError() const {
    std::lock_guard lock(errMu_);
    return lastError_;
}

std::string IptvStream::LastErrorFunc() const {
    std::lock_guard lock(errMu_);
    return lastErrorFunc_;
}

void IptvStream::diag(const char* line) {
    if (diagSink_) {
        diagSink_(line);
    } else {
        // fputs adds no newline, so each line carries its own.
        std::fputs(line, stdout);
    }
}

void IptvStream::setLastError(iptv::Error err) {
    std::lock_guard lock(errMu_);
    lastError_ = std::move(err);
}

// This overload also replaces the function name; the one above leaves the previous name in place.
void IptvStream::setLastError(iptv::Error err, std::string func) {
    std::lock_guard lock(errMu_);
    lastError_ = std::move(err);
    lastErrorFunc_ = std::move(func);
}

}  // namespace stream
