#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "iptv/error.h"
#include "iptv/mpegts_head.h"
#include "iptv/published.h"
#include "iptv/udp_addr.h"
#include "mptspack/mpegts_packet.h"
#include "psi/section_assembler.h"
#include "quality/stream_quality.h"
#include "stream/active_pid.h"
#include "stream/counters.h"
#include "stream/elem_stream.h"
#include "streamfunc/mcast_socket.h"
#include "streamstat/es_stat.h"
#include "tablepat/mpegts_pat.h"
#include "tablepat/pat_collector.h"
#include "tablepmt/mpegts_pmt.h"

namespace stream {

// The PMTs accepted since the current PAT; the analysed programme's (the one with video) first.
using PmtList = std::vector<std::shared_ptr<const tablepmt::MpegTSPMT>>;

// The test of one multicast group on one network interface: settings, socket, status,
// tables, PID registers, counters and statistics, with the receive loop that drives them.
// One object serves any number of tests, each started with Init and then Run.
class IptvStream {
  public:
    IptvStream();
    ~IptvStream();
    IptvStream(const IptvStream&) = delete;
    IptvStream& operator=(const IptvStream&) = delete;

    // Validates and stores the settings; status 1 on success. Never call while Run is active.
    iptv::Error Init(const std::string& ifName, const std::string& group);
    // The one source the group is joined for (IGMPv3), or none for any source. Kept across
    // Init; set only while Run is not active.
    void SetSource(std::optional<streamfunc::IPv4> source) { source_ = source; }
    // The receive buffer asked of the kernel for the socket of the next Run.
    void SetReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    // Receives and analyses until the token is cancelled or the analysis fails.
    iptv::Error Run(std::stop_token token);
    // Prepares a run without a socket: packets are then fed through doDatagram.
    iptv::Error StartOffline();
    // The length rule and the packets of one datagram, as the receive loop handles them;
    // `arrival` is when the kernel received it.
    void doDatagram(std::span<const std::uint8_t> datagram, streamfunc::ArrivalTime arrival = {});
    // A read that found no datagram, as the receive loop handles it: a quality interval that has
    // ended is closed without waiting for the next datagram.
    void doIdle() { quality_.Idle(); }

    std::uint8_t Status() const { return StreamStatus.Status(); }
    bool IsCarrier() const { return carrier_.load(); }
    // "239.255.5.4:5504", or "10.1.1.1@232.1.1.1:5504" with a source; empty before Init.
    std::string McastGroup() const;
    iptv::Error LastError() const;
    std::string LastErrorFunc() const;
    // Datagrams the kernel dropped for this test's socket because its receive buffer was full,
    // asked of the socket at this moment while it is open.
    std::uint64_t KernelDrops() const { return kernelDrops_.Read(); }
    // Datagrams refused by the length rule in this test.
    std::uint64_t RejectedDatagrams() const { return rejected_.load(std::memory_order_relaxed); }
    // The ETSI TR 101 290 counts and the Media Delivery Index of this test, whole.
    quality::Figures Quality() const { return quality_.Snapshot(); }
    // The time without a packet after which an elementary stream counts a pid_error; set it
    // before Run.
    void SetPidTimeout(std::chrono::nanoseconds timeout) { quality_.SetPidTimeout(timeout); }
    // Ends the Media Delivery Index interval, `measured` long; the statistics task does so every
    // tick, an offline feeder itself. The next datagram belongs to the next interval.
    void EndQualityInterval(std::chrono::nanoseconds measured) { quality_.EndInterval(measured); }

    // Takes the receive loop's diagnostic lines ("HeaderLenError\n", "TsDecodeError\n") in place
    // of standard output. Set it before Run; the receive task calls it.
    using DiagSink = std::function<void(const char* line)>;
    void SetDiagSink(DiagSink sink) { diagSink_ = std::move(sink); }

    StreamStatStruct StreamStatus;
    ActivePIDStruct ActivePID;
    ActivePIDStruct WaitPmtPid;
    ElemStreamSlice ElemStream;
    iptv::Published<tablepat::PatTable> TablePAT;
    iptv::Published<PmtList> TablePMT;
    iptv::Published<streamstat::StreamExStatStruct> ExStat;
    iptv::Published<streamstat::StreamExStatStruct> ExStatTotal;

    // Per-second statistics; the statistics task calls these once a second.
    void initStatTotal();
    void doStatO();
    void doStatTotal();
    void doEsStat1s(std::uint16_t pid);
    bool statEsCheckPIDs();

  private:
    void runStreamStat(std::stop_token test, std::stop_token own);
    void startStatTask();
    void stopStatTask();
    void resetForRun();
    void initBuf();
    void carrierOn() { carrier_.store(true); }
    void carrierOff() { carrier_.store(false); }
    void setLastError(iptv::Error err);
    void setLastError(iptv::Error err, std::string func);
    void diag(const char* line);

    // Receive loop.
    void doWork();
    iptv::Error getFrame(streamfunc::McastSocket& sock);

    // Analysis of the packet in TsHead/TsPack.
    void doPacket();
    void doWaitPAT();
    void doWorkPAT();
    void doWorkPMT();
    void doWorkES();
    void takePatSection(const psi::Section& section);
    void takePmtSection(std::uint16_t pid, const psi::Section& section);
    void takePmt(std::shared_ptr<const tablepmt::MpegTSPMT> pmt);
    void rebuildFromPAT(const tablepat::PatTable& pat);
    psi::SectionAssembler* pmtSections(std::uint16_t pid);
    void resetTables();

    std::atomic<bool> carrier_{false};
    std::optional<iptv::UdpAddr> ipGroup_;
    std::optional<streamfunc::IPv4> source_;
    int receiveBuffer_ = streamfunc::kWantedRcvBuf;
    std::string IfName_;
    std::unique_ptr<streamfunc::DatagramBatch> batch_;
    // When the kernel received the datagram being handled.
    streamfunc::ArrivalTime arrival_{};
    iptv::MpegTSHead TsHead;
    mptspack::MpegTSPacket TsPack;
    std::shared_ptr<tablepat::MpegTSPAT> tmpPat_;
    // Sections of PID 0 and of the awaited PMT PIDs, and the PAT they make up.
    psi::SectionAssembler patSections_;
    std::vector<std::pair<std::uint16_t, psi::SectionAssembler>> pmtSections_;
    tablepat::PatCollector patTables_;  // its table in force is the one in TablePAT
    bool patUnchanged_ = false;         // the last PAT section was one of the table in force
    quality::StreamQuality quality_;
    bool tablePacket_ = false;  // the packet in hand is of PID 0 or a PMT PID of the current PAT
    std::stop_token ctxCTX_;
    std::jthread statTask_;

    mutable std::mutex errMu_;
    iptv::Error lastError_;
    std::string lastErrorFunc_;
    // Reading the count asks the socket.
    mutable streamfunc::KernelDropCount kernelDrops_;
    std::atomic<std::uint64_t> rejected_{0};
    DiagSink diagSink_;
};

}  // namespace stream
