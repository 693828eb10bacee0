/*
 * Tests the PAT section decoders of tablepat: NewMpegTblPAT and Decode parse the whole section,
 * DecodeSimple reads every field but the programme list, and String renders the result. ExactBytes
 * hands each decoder a span of exactly the section's bytes, so any read past the end fails the
 * case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tablepat/mpegts_pat.h"
#include "ts_fixture.h"

namespace pkgtest {
namespace {

// Big-endian 32-bit read, matching how the CRC_32 is stored in the section.
std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct PatCase {
    const char* name;
    Bytes section;
    std::size_t crcAt;
    std::string text;
};

// Sections lie in blocks of their own size, so that a decoder reading past them fails the case.
TEST(MpegTSPAT, DecodesAndRenders) {
    Bytes oddLength = PatSection(1, {{1, 0x100}});
    oddLength.insert(oddLength.end(), {0xAA, 0xBB});
    // With length 15 the section runs to byte 17; the entry count rounds down to one, so the CRC
    // is read right behind it at 12 and the two bytes after it are left out.
    oddLength[2] = 15;  // (15 - 9) / 4 = one entry, CRC_32 behind it

    Bytes noRoomForEntry = PatSection(1, {});
    noRoomForEntry.insert(noRoomForEntry.end(), {0xAA, 0xBB, 0xCC});
    // Length 12 rounds down to no entries, so the CRC comes straight after the fixed fields at 8.
    noRoomForEntry[2] = 12;  // (12 - 9) / 4 = no entry

    Bytes empty = PatSection(0x22, {});
    // 0x30 clears the SSI bit and keeps the length's high nibble at zero.
    empty[1] = 0x30;  // SSI clear, length 9
    empty[5] = 0xC0;  // CNI clear

    const PatCase cases[] = {
        {"one programme", PatSection(1, {{1, 0x100}}), 12,
         "TblID: 0, SSI: true, Len: x000d(d13), TsID: 0001, VerNum: 0, CNI: true\n"
         "SectNum: 0, LastSectNum: 0\n"
         "\tProgNum:0001, PID: 0100\n"},
        {"network pid and more", PatSection(0x0abc, {{0, 0x10}, {1, 0x100}, {0x1234, 0x1FFF}}, 5),
         20,
         "TblID: 0, SSI: true, Len: x0015(d21), TsID: 0abc, VerNum: 5, CNI: true\n"
         "SectNum: 0, LastSectNum: 0\n"
         "\tProgNum:0000, PID: 0010\n"
         "\tProgNum:0001, PID: 0100\n"
         "\tProgNum:1234, PID: 1fff\n"},
        {"length not 9 plus 4n", oddLength, 12,
         "TblID: 0, SSI: true, Len: x000f(d15), TsID: 0001, VerNum: 0, CNI: true\n"
         "SectNum: 0, LastSectNum: 0\n"
         "\tProgNum:0001, PID: 0100\n"},
        {"length 12 has no entry", noRoomForEntry, 8,
         "TblID: 0, SSI: true, Len: x000c(d12), TsID: 0001, VerNum: 0, CNI: true\n"
         "SectNum: 0, LastSectNum: 0\n"},
        {"no entries, flags clear", empty, 8,
         "TblID: 0, SSI: false, Len: x0009(d9), TsID: 0022, VerNum: 0, CNI: false\n"
         "SectNum: 0, LastSectNum: 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes section(c.section);
        auto [pat, err] = tablepat::NewMpegTblPAT(section.Span());
        ASSERT_FALSE(err) << err.Message();
        ASSERT_TRUE(pat);
        EXPECT_EQ(pat->String(), c.text);
        // crcAt is where each decoder should find the CRC, so this checks the entry count as well.
        EXPECT_EQ(pat->CRC32, U32At(c.section, c.crcAt));

        tablepat::MpegTSPAT quick;
        ASSERT_FALSE(quick.DecodeSimple(section.Span()));
        EXPECT_EQ(quick.CRC32, pat->CRC32);
        EXPECT_TRUE(quick.PmPid.empty());
        // Copying the list across makes String equal only if every other field matched.
        quick.PmPid = pat->PmPid;  // the quick decode reads everything else
        EXPECT_EQ(quick.String(), c.text);
    }
}

TEST(MpegTSPAT, SecondDecodeKeepsOnlyTheSecondSection) {
    tablepat::MpegTSPAT pat;
    ASSERT_FALSE(pat.Decode(PatSection(7, {{1, 0x100}, {2, 0x200}, {3, 0x300}}, 9)));

    Bytes second = PatSection(8, {{4, 0x400}});
    second[1] &= 0x7F;  // SSI clear
    second[5] &= 0xFE;  // CNI clear
    // Decoding into the same record drops the three earlier entries instead of appending to them.
    ASSERT_FALSE(pat.Decode(second));
    EXPECT_EQ(pat.String(),
              "TblID: 0, SSI: false, Len: x000d(d13), TsID: 0008, VerNum: 0, CNI: false\n"
              "SectNum: 0, LastSectNum: 0\n"
              "\tProgNum:0004, PID: 0400\n");
}

TEST(MpegTSPAT, Failures) {
    const Bytes good = PatSection(1, {{1, 0x100}});
    Bytes otherTable = good;
    otherTable[0] = 0x42;
    Bytes shortLength = good;
    shortLength[2] = 8;
    const Bytes noCrcEnd(good.begin(), good.end() - 1);
    const Bytes headerCut(good.begin(), good.begin() + 6);
    Bytes longLength(183, 0xFF);
    std::copy(good.begin(), good.end(), longLength.begin());
    // 0xBF keeps the SSI and reserved bits and sets the length's top nibble, making length 0xFFF
    // against only 183 bytes.
    longLength[1] = 0xBF;  // length 0xFFF
    longLength[2] = 0xFF;

    struct Case {
        const char* name;
        Bytes section;
        const char* err;  // nullptr: any message
    };
    const Case cases[] = {
        {"table id 0x42", otherTable, "packet is not PAT table err id table"},
        {"no section bytes", {}, nullptr},
        {"header cut", headerCut, nullptr},
        {"length below 9", shortLength, "PAT section length below 9"},
        {"crc cut", noCrcEnd, nullptr},
        {"length past the section", longLength, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes section(c.section);
        tablepat::MpegTSPAT full, quick;
        const iptv::Error errFull = full.Decode(section.Span());
        const iptv::Error errQuick = quick.DecodeSimple(section.Span());
        auto [made, errNew] = tablepat::NewMpegTblPAT(section.Span());
        // The full, quick and allocating decoders must all report a failure; where a message is
        // given, each must use it.
        for (const iptv::Error& e : {errFull, errQuick, errNew}) {
            ASSERT_TRUE(e);
            if (c.err) {
                EXPECT_EQ(e.Message(), c.err);
            }
        }
        // The allocating decoder still returns a record alongside its error.
        EXPECT_TRUE(made) << "the record comes back, partly filled";
    }
}

}  // namespace
}  // namespace pkgtest
