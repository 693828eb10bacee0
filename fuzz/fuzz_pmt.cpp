// PMT decoder and text on the bytes of one section.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tablepmt/mpegts_pmt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's own buffer is exactly `size` long: a read past the section leaves it.
    auto [pmt, err] = tablepmt::NewMpegTblPMT(std::span<const std::uint8_t>(data, size));
    if (pmt) (void)pmt->String();
    return 0;
}
