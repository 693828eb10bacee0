// PAT decoders and text on the bytes of one section.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tablepat/mpegts_pat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's own buffer is exactly `size` long: a read past the section leaves it.
    const std::span<const std::uint8_t> section(data, size);
    tablepat::MpegTSPAT quick;
    (void)quick.DecodeSimple(section);
    auto [pat, err] = tablepat::NewMpegTblPAT(section);
    (void)pat->String();
    // A second decode into the same record, as a changed PAT would be.
    (void)pat->Decode(section);
    (void)pat->String();
    return 0;
}
