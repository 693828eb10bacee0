// Section assembler on arbitrary packets of one PID, and the PAT and PMT decoders and texts on
// every section it completes.
#include <span>

#include "packet_input.h"
#include "psi/section_assembler.h"
#include "tablepat/mpegts_pat.h"
#include "tablepmt/mpegts_pmt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    iptv::MpegTSHead head;
    mptspack::MpegTSPacket pack;
    // The first byte picks the table: PAT or PMT, with its smallest section_length.
    const bool pat = !input.empty() && (input[0] & 1);
    psi::SectionAssembler assembler(pat ? tablepat::kMinPatLength : tablepmt::kMinPmtLength);
    for (const auto& packet : fuzz::PacketsOfOnePid(input.subspan(input.empty() ? 0 : 1))) {
        if (head.Decode(packet) || pack.Decode(head, packet)) continue;
        assembler.Push(head, pack, [&](const psi::Section& s) {
            volatile std::uint32_t sink = fuzz::Touch(s.bytes);
            (void)sink;
            if (s.result != psi::SectionResult::Good) return;
            if (pat) {
                auto [table, err] = tablepat::NewMpegTblPAT(s.bytes);
                if (table) (void)table->String();
            } else {
                auto [table, err] = tablepmt::NewMpegTblPMT(s.bytes);
                if (table) (void)table->String();
            }
        });
    }
    return 0;
}
