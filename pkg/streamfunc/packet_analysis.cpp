#include "iptvtools/stream_types.h"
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
            }
            doWorkES();
            break;
        default:
            break;
    }
}

void IptvStream::doWaitPAT() {
    if (TsHead.PID != iptv::kPidPAT) return;
    curPat_.reset();
    TablePAT.Store(nullptr);
    doWorkPAT();
}

// A PID-0 packet that does not decode is recorded and skipped: on a lossy network one
// damaged packet must not end the analysis, the next good PAT carries on.
void IptvStream::doWorkPAT() {
    if (TsHead.PID != iptv::kPidPAT) return;
    if (tmpPat_->DecodeSimple(TsPack)) {
        static const iptv::Error simpleError("table PAT decode simple error");
        setLastError(simpleError);
        return;
    }
    if (curPat_ && tmpPat_->CRC32 == curPat_->CRC32) return;

    auto [pat, err] = tablepat::NewMpegTblPAT(TsPack);
    if (err) {
        static const iptv::Error decodeError("table PAT decode error");
        setLastError(decodeError);
        return;
    }
    curPat_ = std::move(pat);
    TablePAT.Store(curPat_);
    rebuildFromPAT();
}

void IptvStream::rebuildFromPAT() {
    TablePMT.Store(std::make_shared<PmtList>());
    ElemStream.Init();
    ActivePID.Clear();
    for (const std::uint16_t pid : WaitPmtPid.PIDs()) WaitPmtPid.Del(pid);  // those of the old PAT
    for (const auto& entry : curPat_->PmPid) {
        if (entry.ProgNumber == 0) continue;  // the network PID
        ActivePID.Add(entry.PID);
        WaitPmtPid.Add(entry.PID);
    }
    StreamStatus.setStatus(kStatusWaitPMT);
}

// A PMT PID stays awaited until a PMT from it decodes, so one damaged packet does not
// leave the programme undiscovered for the rest of the test.
void IptvStream::doWorkPMT() {
    const std::uint16_t pid = TsHead.PID;
    if (WaitPmtPid.Empty() || !WaitPmtPid.IsActive(pid)) return;
    auto [pmt, err] = tablepmt::NewMpegTblPMT(TsPack);
    if (err) {
        setLastError(std::move(err));
        return;
    }
    WaitPmtPid.Del(pid);
    ActivePID.Del(pid);

    auto pmts = std::make_shared<PmtList>(*TablePMT.Load());
    pmts->push_back(pmt);
    TablePMT.Store(std::move(pmts));

    for (const auto& es : pmt->EsInfo) {
        if (!iptvtools::IsTagVideo(es.StreamType)) continue;
        ActivePID.Add(es.ElemPID);
        auto entry = std::make_shared<ElemStreamStruct>();
        entry->EsType = es.StreamType;
        entry->EsPID = es.ElemPID;
        ElemStream.Add(std::move(entry));
    }
    StreamStatus.setStatus(ElemStream.Count() >= 1 ? kStatusAnalysing : kStatusFailed);
}

// Continuity check of a watched stream. Beyond the plain counter rule it accepts what the
// transport stream standard allows: one repetition of a payload packet (same counter) and a
// counter jump signalled by the discontinuity indicator. Adaptation-only packets keep the
// counter; they neither start nor end a run of repetitions.
void IptvStream::doWorkES() {
    const int idx = ElemStream.idxpid(TsHead.PID);
    if (idx < 0) return;
    ElemStreamStruct& es = ElemStream.entryUnlocked(idx);

    const std::uint8_t counter = TsHead.Counter;
    const bool payload = TsPack.IsPayload;
    const auto afc = TsPack.AdaptationField();
    const bool discontinuity = !afc.empty() && (afc[0] & 0x80);

    const std::uint64_t missing = es.Pkt.Update([&](std::uint64_t& packets, std::uint64_t& errors) {
        ++packets;
        if (packets == 1 || discontinuity) {
            es.ShortCounter = counter;
            es.Repeats = 0;
            es.AfterPayload = payload;
            return std::uint64_t{0};
        }
        if (payload && es.AfterPayload && counter == es.ShortCounter) {
            // The first repetition is a legal duplicate; every further one is an error.
            if (es.Repeats < 2) ++es.Repeats;
            if (es.Repeats < 2) return std::uint64_t{0};
            errors += 1;
            return std::uint64_t{1};
        }
        const std::uint8_t expected = payload ? (es.ShortCounter + 1) & 0x0F : es.ShortCounter;
        if (payload) {
            es.Repeats = 0;
            es.AfterPayload = true;
        } else if (counter != expected) {
            es.AfterPayload = false;  // the last payload packet's counter is no longer known
        }
        es.ShortCounter = counter;
        if (expected == counter) return std::uint64_t{0};
        const std::uint64_t skipped = static_cast<std::uint8_t>(counter - expected) & 0x0F;
        errors += skipped;
        return skipped;
    });
    if (missing != 0) StreamStatus.CountPkt.IncrErr(missing);
}

}  // namespace stream
