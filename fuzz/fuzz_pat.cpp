// PAT decoders and text on the section bytes of one packet.
#include <memory>

#include "packet_input.h"
#include "tablepat/mpegts_pat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packet = fuzz::PacketFrom(data, size, iptv::kPidPAT);
    auto head = std::make_unique<iptv::MpegTSHead>();
    auto pack = std::make_unique<mptspack::MpegTSPacket>();
    if (head->Decode(packet) || pack->Decode(*head, packet)) return 0;

    tablepat::MpegTSPAT quick;
    (void)quick.DecodeSimple(*pack);
    auto [pat, err] = tablepat::NewMpegTblPAT(*pack);
    if (pat) {
        (void)pat->String();
        // A second decode into the same record, as the engine does on a changed PAT.
        (void)pat->Decode(*pack);
        (void)pat->String();
    }
    return 0;
}
