// PMT decoder and text on the section bytes of one packet.
#include <memory>

#include "packet_input.h"
#include "tablepmt/mpegts_pmt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packet = fuzz::PacketFrom(data, size, 0x1000);
    auto head = std::make_unique<iptv::MpegTSHead>();
    auto pack = std::make_unique<mptspack::MpegTSPacket>();
    if (head->Decode(packet) || pack->Decode(*head, packet)) return 0;

    auto [pmt, err] = tablepmt::NewMpegTblPMT(*pack);
    if (pmt) (void)pmt->String();
    return 0;
}
