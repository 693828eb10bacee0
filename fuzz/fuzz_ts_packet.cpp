// Header and packet decoders on arbitrary bytes.
#include <memory>
#include <span>

#include "mptspack/mpegts_packet.h"
#include "packet_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap, so that a view reaching past the record is caught.
    auto head = std::make_unique<iptv::MpegTSHead>();
    auto pack = std::make_unique<mptspack::MpegTSPacket>();
    const std::span<const std::uint8_t> input(data, size);
    // Inputs of any length for the length check; whole packets one after the other.
    if (head->Decode(input) && size < iptv::kPacketSize) return 0;
    for (std::size_t at = 0; at + iptv::kPacketSize <= size; at += iptv::kPacketSize) {
        const auto packet = input.subspan(at, iptv::kPacketSize);
        if (head->Decode(packet)) continue;
        if (pack->Decode(*head, packet)) continue;
        volatile std::uint32_t sink =
            fuzz::Touch(pack->Data()) + fuzz::Touch(pack->AdaptationField());
        (void)sink;
        (void)pack->String();
    }
    return 0;
}
