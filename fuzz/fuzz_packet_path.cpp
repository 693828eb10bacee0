// The whole packet path offline: datagrams through the stream object's datagram entry, then
// the per-second statistics step and the table texts, as the window and the probe read them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/iptv_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One object for all inputs, a fresh test for each, as the window reuses its stream object.
    static stream::IptvStream stream;
    stream::IptvStream* const s = &stream;
    if (s->Init("lo", "239.1.1.1:5500") || s->StartOffline()) return 0;
    s->initStatTotal();

    // The first byte sets the datagram size: 1 to 8 packets, and with its top bit set one byte
    // more, which the length rule refuses.
    std::span<const std::uint8_t> input(data, size);
    const std::size_t datagram = input.empty() ? 188 : 188 * (1 + input[0] % 8) + (input[0] >> 7);
    if (!input.empty()) input = input.subspan(1);
    while (!input.empty()) {
        const std::size_t n = std::min(datagram, input.size());
        s->doDatagram(input.first(n));
        input = input.subspan(n);
        s->doStatO();
        s->doStatTotal();
    }
    if (const auto pat = s->TablePAT.Load()) (void)pat->String();
    if (const auto pmts = s->TablePMT.Load()) {
        for (const auto& pmt : *pmts) (void)pmt->String();
    }
    return 0;
}
