/*
 * Checks tablepmt::NewMpegTblPMT against hand-built PMT sections. Each section is decoded from a
 * buffer exactly its own size, and its String() rendering and CRC32 are compared with the expected
 * text and the section's last four bytes. Damaged or truncated sections must give an error and no
 * table. One test fixes how descriptor bodies that run past the section are zero-filled, and the
 * last test checks IsTagVideo over every stream type value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "iptvtools/stream_types.h"
#include "tablepmt/mpegts_pmt.h"
#include "ts_fixture.h"

namespace pkgtest {
namespace {

// Joins the parts, in the order given, into one byte vector; an empty list gives an empty vector.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A PMT section whose programme_info_length field is set to `progInfLen` whatever the bytes.
Bytes WithProgInfLen(Bytes s, std::uint16_t progInfLen) {
    // Byte 10 keeps its top four bits set and takes the length's high bits, and byte 11 takes its
    // low byte. section_length and the CRC_32 bytes are left as they were, so the field can
    // disagree with the descriptors actually present.
    s[10] = static_cast<std::uint8_t>(0xF0 | (progInfLen >> 8));
    s[11] = static_cast<std::uint8_t>(progInfLen);
    return s;
}

// One NUL character in a std::string, so that "rus" + kNul keeps a four-byte descriptor body that
// a plain C string would end at the NUL.
const std::string kNul(1, '\0');

struct PmtCase {
    const char* name;
    Bytes section;
    std::string text;
};

// Sections lie in blocks of their own size, so that a decoder reading past them fails the case.
TEST(MpegTSPMT, DecodesAndRenders) {
    // Len 45 in the expected text is 9 bytes of fixed fields after section_length, 11 of programme
    // descriptors (5 + 6), 15 of three stream entries, 6 of the language descriptor and 4 of
    // CRC_32.
    Bytes versioned = PmtSection(
        0x0102, 0x100, Cat({Descriptor(0x0E, "abc"), Descriptor(0x05, "CUEI")}),
        {{0x1B, 0x100, {}}, {0x03, 0x101, Descriptor(0x0A, "rus" + kNul)}, {0x06, 0x1FFE, {}}});
    versioned[5] = 0xC6;  // version 3, not current

    // As the expected texts show, a programme descriptor list of 3 or 4 bytes is rendered without
    // DTag lines, and one of 6 bytes with them. A descriptor running past a programme_info_length
    // of 5 is read whole, and the stream loop starts after it, so ElemPID x0200 is still found.
    const PmtCase cases[] = {
        {"descriptors in both lists", versioned,
         "TblID: 2, SSI: true, Len: 45, ProgN: x0102, VerN x03, CNI: false, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 000b\n"
         "\tDTag: 0e, DData: abc\n"
         "\tDTag: 05, DData: CUEI\n"
         "\t--EsInfo--\n"
         "\tStreamType: x1b, ElemPID: x0100, InfLen: 0,\n"
         "\tStreamType: x03, ElemPID: x0101, InfLen: 6,\n"
         "\t\tDTag: x0a, DData: rus" +
             kNul +
             "\n"
             "\tStreamType: x06, ElemPID: x1ffe, InfLen: 0,\n"},
        {"no streams", PmtSection(1, 0x1FFF, {}, {}),
         "TblID: 2, SSI: true, Len: 13, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x1fff, ProgInLen: 0000\n"
         "\t--EsInfo--\n"},
        {"programme info of 3 is skipped",
         PmtSection(1, 0x100, Descriptor(0x09, "x"), {{0x02, 0x100, {}}}),
         "TblID: 2, SSI: true, Len: 21, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 0003\n"
         "\t--EsInfo--\n"
         "\tStreamType: x02, ElemPID: x0100, InfLen: 0,\n"},
        {"programme info of 4 is skipped",
         PmtSection(1, 0x100, Descriptor(0x0A, "en"), {{0x02, 0x100, {}}}),
         "TblID: 2, SSI: true, Len: 22, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 0004\n"
         "\t--EsInfo--\n"
         "\tStreamType: x02, ElemPID: x0100, InfLen: 0,\n"},
        {"programme info of 6", PmtSection(1, 0x100, Descriptor(0x05, "HDMV"), {{0x24, 0x100, {}}}),
         "TblID: 2, SSI: true, Len: 24, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 0006\n"
         "\tDTag: 05, DData: HDMV\n"
         "\t--EsInfo--\n"
         "\tStreamType: x24, ElemPID: x0100, InfLen: 0,\n"},
        {"zero-length descriptors are dropped",
         PmtSection(1, 0x100, Cat({Descriptor(0x0E, ""), Descriptor(0x05, "HDMV")}),
                    {{0x1B, 0x100,
                      Cat({Descriptor(0x52, ""), Descriptor(0x0A, "eng"), Descriptor(0x52, "")})}}),
         "TblID: 2, SSI: true, Len: 35, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 0008\n"
         "\tDTag: 05, DData: HDMV\n"
         "\t--EsInfo--\n"
         "\tStreamType: x1b, ElemPID: x0100, InfLen: 9,\n"
         "\t\tDTag: x0a, DData: eng\n"},
        {"descriptor running past programme info",
         WithProgInfLen(PmtSection(1, 0x100, Descriptor(0x05, "HDMV"), {{0x1B, 0x200, {}}}), 5),
         "TblID: 2, SSI: true, Len: 24, ProgN: x0001, VerN x00, CNI: true, SectN: 0, LastSecN: 0, "
         "PcrPID: x0100, ProgInLen: 0005\n"
         "\tDTag: 05, DData: HDMV\n"
         "\t--EsInfo--\n"
         "\tStreamType: x1b, ElemPID: x0200, InfLen: 0,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [pmt, err] = tablepmt::NewMpegTblPMT(ExactBytes(c.section).Span());
        ASSERT_FALSE(err) << err.Message();
        ASSERT_TRUE(pmt);
        EXPECT_EQ(pmt->String(), c.text);
        // Every section here ends with its CRC_32, so the decoded CRC32 must equal the last four
        // bytes read big-endian.
        const std::size_t crcAt = c.section.size() - 4;
        EXPECT_EQ(pmt->CRC32, (std::uint32_t{c.section[crcAt]} << 24) |
                                  (std::uint32_t{c.section[crcAt + 1]} << 16) |
                                  (std::uint32_t{c.section[crcAt + 2]} << 8) |
                                  c.section[crcAt + 3]);
    }
}

// Descriptor bodies are the one thing allowed to run past the section: they are cut and
// the missing bytes are zero. The CRC_32 of these sections lies inside the packet.
TEST(MpegTSPMT, DescriptorBodiesPastTheSectionAreZeroFilled) {
    // Length 13: CRC_32 at 12, over the start of a programme descriptor of 10 bytes with 6 present.
    Bytes prog = WithProgInfLen(PmtSection(1, 0x100, {}, {}), 8);
    // Cutting to 12 bytes drops the CRC_32, so the descriptor follows programme_info_length
    // directly; section_length stays 13, so the section ends at byte 16.
    prog.resize(12);
    prog = Cat({prog, Descriptor(0x05, "ABCDEFGHIJ")});
    // The 20 bytes keep the tag, the length of 10 and the six body bytes 'A' to 'F'. Bytes 12 to
    // 15 (05 0A 'A' 'B') also serve as the CRC_32, which gives 0x050A4142.
    prog.resize(20);

    // Length 18: CRC_32 at 17, over a stream descriptor of 8 bytes with 3 present.
    Bytes es = PmtSection(1, 0x100, {}, {{0x1B, 0x100, Descriptor(0x0A, "engabcde")}});
    // Only the low byte of section_length is set. With 18 the section ends at byte 20, so the
    // descriptor's tag at 17, its length at 18 and its body from 19 overlap the CRC_32 at 17 to
    // 20.
    es[2] = 18;
    // 22 bytes keep the body bytes 'e', 'n', 'g' at 19 to 21; the other five of the eight are
    // expected as zero.
    es.resize(22);

    auto [p1, err1] = tablepmt::NewMpegTblPMT(ExactBytes(prog).Span());
    ASSERT_FALSE(err1) << err1.Message();
    ASSERT_EQ(p1->ProgDescr.size(), 1u);
    EXPECT_EQ(p1->ProgDescr[0].DLen, 10);
    EXPECT_EQ(p1->ProgDescr[0].DData, Bytes({'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 0, 0}));
    EXPECT_EQ(p1->CRC32, 0x050A4142u);

    auto [p2, err2] = tablepmt::NewMpegTblPMT(ExactBytes(es).Span());
    ASSERT_FALSE(err2) << err2.Message();
    ASSERT_EQ(p2->EsInfo.size(), 1u);
    ASSERT_EQ(p2->EsInfo[0].Descr.size(), 1u);
    EXPECT_EQ(p2->EsInfo[0].Descr[0].DLen, 8);
    EXPECT_EQ(p2->EsInfo[0].Descr[0].DData, Bytes({'e', 'n', 'g', 0, 0, 0, 0, 0}));
}

TEST(MpegTSPMT, FailsWithoutReadingPastTheSection) {
    // good is 32 bytes: the header up to programme_info_length at 0 to 11, the programme
    // descriptor at 12 to 17, the stream entry at 18 to 22, its descriptor at 23 to 27 and CRC_32
    // at 28 to 31.
    const Bytes good =
        PmtSection(1, 0x100, Descriptor(0x05, "HDMV"), {{0x1B, 0x100, Descriptor(0x0A, "eng")}});
    const auto cut = [&](std::size_t n) {
        return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    };
    Bytes pat = good;
    pat[0] = 0x00;
    Bytes otherTable = good;
    otherTable[0] = 0x42;
    Bytes zeroLength = good;
    // 0xB0 keeps the top bits of byte 1 and zeroes the high bits of section_length; byte 2 zeroes
    // the rest.
    zeroLength[1] = 0xB0;
    zeroLength[2] = 0;
    Bytes length12 = good;
    length12[2] = 12;
    // The section_length of 0xFFF set below runs far past these 183 bytes, with 0xFF filler after
    // the copied section.
    Bytes longLength(183, 0xFF);
    std::copy(good.begin(), good.end(), longLength.begin());
    longLength[1] = 0xBF;
    longLength[2] = 0xFF;
    // Programme info that claims far more than there is: the descriptor walk meets the end.
    Bytes hugeProgInfo = WithProgInfLen(good, 0xFFF);

    struct Case {
        const char* name;
        Bytes section;
        const char* err;  // nullptr: any message
    };
    // cut(13) keeps the programme descriptor's tag at 12 but not its length at 13, cut(20) keeps
    // two bytes of the stream entry, and cut(24) keeps only the stream descriptor's tag at 23.
    const Case cases[] = {
        {"pat table id", pat, "packet is not PMT table err id table"},
        {"table id 0x42", otherTable, "packet is not PMT table err id table"},
        {"no section bytes", {}, nullptr},
        {"header cut", cut(11), nullptr},
        {"length 0", zeroLength, "PMT section length below 13"},
        {"length 12", length12, "PMT section length below 13"},
        {"programme descriptor cut before its length", cut(13), nullptr},
        {"stream entry cut", cut(20), nullptr},
        {"stream descriptor cut before its length", cut(24), nullptr},
        {"crc cut", cut(good.size() - 1), nullptr},
        {"length past the section", longLength, nullptr},
        {"programme info past the packet", hugeProgInfo, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [pmt, err] = tablepmt::NewMpegTblPMT(ExactBytes(c.section).Span());
        // Every failure must give no table and an error; a message is compared only where the case
        // names one.
        EXPECT_FALSE(pmt);
        ASSERT_TRUE(err);
        if (c.err) {
            EXPECT_EQ(err.Message(), c.err);
        }
    }
}

TEST(IsTagVideo, OnlyTheVideoStreamTypes) {
    // Covers every uint8_t value; exactly the five listed types must report video.
    for (int t = 0; t < 256; ++t) {
        const bool video = t == 0x01 || t == 0x02 || t == 0x1B || t == 0x21 || t == 0x24;
        EXPECT_EQ(iptvtools::IsTagVideo(static_cast<std::uint8_t>(t)), video) << "type " << t;
    }
}

}  // namespace
}  // namespace pkgtest
