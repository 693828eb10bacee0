#include "iptvtools/stream_types.h"
#include "psi/section_assembler.h"
#include "stream/iptv_stream.h"

namespace stream {

void IptvStream::doPacket() {
    switch (StreamStatus.statusUnlocked()) {
        case kStatusJoined:
            doWaitPAT();
            break;
        case kStatusWaitPMT:
            // A PAT that changes while its PMT is awaited rebuilds too: the old PMT PID may be
            // gone for good.
            if (TsHead.PID == iptv::kPidPAT) {
                doWorkPAT();
            } else {
                doWorkPMT();
            }
            break;
        case kStatusAnalysing:
            if (!IsCarrier()) carrierOn();
            // Only a PAT packet can move the status on; every other packet goes straight on.
            if (TsHead.PID == iptv::kPidPAT) {
                doWorkPAT();
                if (StreamStatus.statusUnlocked() != kStatusAnalysing) break;
            } else if (tablePacket_) {
                // The PMTs stay watched for the quality checks.
                doWorkPMT();
                break;
            }
            doWorkES();
            break;
        default:
            break;
    }
}

void IptvStream::doWaitPAT() {
    if (TsHead.PID != iptv::kPidPAT) return;
    TablePAT.Store(nullptr);
    doWorkPAT();
}

namespace {

// What LastError tells of a PAT or PMT section that is not taken.
const iptv::Error& sectionError(psi::SectionResult result, bool pat) {
    using R = psi::SectionResult;
    static const iptv::Error patCrc("PAT section CRC error"), pmtCrc("PMT section CRC error");
    static const iptv::Error patShort("PAT section length below 9"),
        pmtShort("PMT section length below 13");
    static const iptv::Error patLong("PAT section length above 1021"),
        pmtLong("PMT section length above 1021");
    static const iptv::Error patTei("PAT section with transport error"),
        pmtTei("PMT section with transport error");
    static const iptv::Error patLost("PAT section cut short by a lost packet"),
        pmtLost("PMT section cut short by a lost packet");
    switch (result) {
        case R::CrcError:
            return pat ? patCrc : pmtCrc;
        case R::TooShort:
            return pat ? patShort : pmtShort;
        case R::TooLong:
            return pat ? patLong : pmtLong;
        case R::TransportError:
            return pat ? patTei : pmtTei;
        case R::Lost:
        case R::Good:
            break;
    }
    return pat ? patLost : pmtLost;
}

}  // namespace

void IptvStream::doWorkPAT() {
    // A scrambled table cannot be read (the quality checks count it).
    if (TsHead.PID != iptv::kPidPAT || TsHead.TSC != 0) return;
    patSections_.Push(TsHead, TsPack, [this](const psi::Section& s) { takePatSection(s); });
}

// A PAT section that is damaged or does not decode is recorded and skipped: on a lossy network
// one damaged packet must not end the analysis nor restart it, the next good PAT carries on.
// A section of the table in force costs a quick decode into the scratch record and a look-up,
// and nothing when it repeats the last one; the full decode runs only for a section that may
// change the table.
void IptvStream::takePatSection(const psi::Section& section) {
    quality_.PatSection(section);
    if (section.repeated && patUnchanged_) return;
    patUnchanged_ = false;
    if (section.result != psi::SectionResult::Good) {
        setLastError(sectionError(section.result, true));
        return;
    }
    if (tmpPat_->DecodeSimple(section.bytes)) {
        static const iptv::Error simpleError("table PAT decode simple error");
        setLastError(simpleError);
        return;
    }
    if (patTables_.Known(*tmpPat_)) {
        patUnchanged_ = true;
        return;
    }

    tablepat::MpegTSPAT pat;
    if (pat.Decode(section.bytes)) {
        static const iptv::Error decodeError("table PAT decode error");
        setLastError(decodeError);
        return;
    }
    if (auto table = patTables_.Add(std::move(pat))) {
        TablePAT.Store(table);
        rebuildFromPAT(*table);
    }
}

void IptvStream::rebuildFromPAT(const tablepat::PatTable& pat) {
    TablePMT.Store(std::make_shared<PmtList>());
    ElemStream.Init();
    ActivePID.Clear();
    for (const std::uint16_t pid : WaitPmtPid.PIDs()) WaitPmtPid.Del(pid);  // those of the old PAT
    pmtSections_.clear();
    for (const auto& section : pat.Sections) {
        for (const auto& entry : section.PmPid) {
            if (entry.ProgNumber == 0) continue;  // the network PID
            ActivePID.Add(entry.PID);
            WaitPmtPid.Add(entry.PID);
            if (!pmtSections(entry.PID))
                pmtSections_.emplace_back(entry.PID,
                                          psi::SectionAssembler(tablepmt::kMinPmtLength));
        }
    }
    quality_.TakePat(pat);
    StreamStatus.setStatus(kStatusWaitPMT);
}

psi::SectionAssembler* IptvStream::pmtSections(std::uint16_t pid) {
    for (auto& [p, sections] : pmtSections_)
        if (p == pid) return &sections;
    return nullptr;
}

void IptvStream::resetTables() {
    patSections_.Reset();
    patUnchanged_ = false;
    patTables_.Reset();
    pmtSections_.clear();
}

// Every PMT PID of the current PAT is read all along: the quality checks follow each
// programme's PMT, the discovery waits for the first with video.
void IptvStream::doWorkPMT() {
    const std::uint16_t pid = TsHead.PID;
    if (TsHead.TSC != 0) return;  // scrambled: no table to read
    if (auto* sections = pmtSections(pid)) {
        sections->Push(TsHead, TsPack,
                       [this, pid](const psi::Section& s) { takePmtSection(pid, s); });
    }
}

// A PMT PID stays awaited until a good PMT section from it decodes, so one damaged packet does
// not leave the programme undiscovered for the rest of the test.
void IptvStream::takePmtSection(std::uint16_t pid, const psi::Section& section) {
    quality_.PmtSection(pid, section);
    // An earlier section of the same packet may have settled this PID already.
    if (StreamStatus.statusUnlocked() != kStatusWaitPMT || !WaitPmtPid.IsActive(pid)) return;
    if (section.result != psi::SectionResult::Good) {
        setLastError(sectionError(section.result, false));
        return;
    }
    auto [pmt, err] = tablepmt::NewMpegTblPMT(section.bytes);
    if (err) {
        setLastError(std::move(err));
        return;
    }
    WaitPmtPid.Del(pid);
    ActivePID.Del(pid);
    takePmt(std::move(pmt));
}

// The first PMT with video is the analysed programme's; PMTs without video (radio
// programmes of a multi-programme stream) are kept behind it. The test fails only when every
// programme of the PAT has shown its PMT and none has video.
void IptvStream::takePmt(std::shared_ptr<const tablepmt::MpegTSPMT> pmt) {
    for (const auto& es : pmt->EsInfo) {
        if (!iptvtools::IsTagVideo(es.StreamType)) continue;
        ActivePID.Add(es.ElemPID);
        auto entry = std::make_shared<ElemStreamStruct>();
        entry->EsType = es.StreamType;
        entry->EsPID = es.ElemPID;
        ElemStream.Add(std::move(entry));
    }
    const bool analysed = ElemStream.Count() >= 1;
    auto pmts = std::make_shared<PmtList>(*TablePMT.Load());
    pmts->insert(analysed ? pmts->begin() : pmts->end(), std::move(pmt));
    TablePMT.Store(std::move(pmts));
    if (analysed) {
        StreamStatus.setStatus(kStatusAnalysing);
    } else if (WaitPmtPid.Empty()) {
        StreamStatus.setStatus(kStatusFailed);
    }
}

// Continuity check of a watched stream: its missing packets, and one for each repetition
// beyond the legal duplicate.
void IptvStream::doWorkES() {
    const int idx = ElemStream.idxpid(TsHead.PID);
    if (idx < 0) return;
    ElemStreamStruct& es = ElemStream.entryUnlocked(idx);

    const auto afc = TsPack.AdaptationField();
    const bool discontinuity = !afc.empty() && (afc[0] & 0x80);
    const std::uint64_t missing = es.Pkt.Update([&](std::uint64_t& packets, std::uint64_t& errors) {
        const iptv::ContinuityStep step =
            es.Next(TsHead.Counter, TsPack.IsPayload, discontinuity, ++packets == 1);
        const std::uint64_t counted = step.extraRepeat ? 1 : step.missing;
        errors += counted;
        return counted;
    });
    if (missing != 0) StreamStatus.CountPkt.IncrErr(missing);
}

}  // namespace stream
