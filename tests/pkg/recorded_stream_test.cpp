// A real transport stream recorded with ffmpeg (tests/data), fed to the engine offline in
// datagrams of seven packets as a multicast sender would send it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "iptv/mpegts_head.h"
#include "stream/iptv_stream.h"

namespace pkgtest {
namespace {

// Seven whole packets per datagram; Feed cuts the file at these steps, so a file that is a whole
// number of packets never splits a packet across two datagrams.
constexpr std::size_t kDatagram = 7 * iptv::kPacketSize;
// The video elementary PID in both recordings; it matches ElemPID x0100 and PcrPID x0100 in the
// expected PMT text.
constexpr std::uint16_t kVideoPID = 0x100;

// Reads the whole recording into memory; a missing file fails the expectation and returns an empty
// vector, which the tests' size assertions then stop on.
std::vector<std::uint8_t> Recording(const char* name = "recording_h264_mp2.ts") {
    std::ifstream in(std::string(IPTV_TEST_DATA_DIR "/") + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing recording";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The last datagram takes whatever is left: 3969 packets make exactly 567 datagrams, while 3968 or
// 930 packets end with a datagram of six.
void Feed(stream::IptvStream& s, std::span<const std::uint8_t> ts) {
    for (std::size_t at = 0; at < ts.size(); at += kDatagram) {
        s.doDatagram(ts.subspan(at, std::min(kDatagram, ts.size() - at)));
    }
}

// The byte offset of the n-th video packet that carries a payload.
std::size_t NthVideoPayloadPacket(const std::vector<std::uint8_t>& ts, int n) {
    iptv::MpegTSHead h;
    // Decode signals failure with a true value, so every packet of the recording must decode.
    for (std::size_t at = 0; at < ts.size(); at += iptv::kPacketSize) {
        EXPECT_FALSE(h.Decode(std::span(ts).subspan(at, iptv::kPacketSize)));
        // n counts down with a post-decrement, so it is zero-based: n = 300 returns the 301st
        // video packet with a payload.
        if (h.PID == kVideoPID && h.Payload && n-- == 0) return at;
    }
    // Returning 0 here would make the caller drop the first packet of the file instead.
    ADD_FAILURE() << "too few video packets";
    return 0;
}

// Expected counts for one run; errors is checked against both the total and the video counter.
struct Feeding {
    const char* name;
    int dropVideoPacket;  // -1: the file as recorded
    std::uint64_t packets, videoPackets, errors;
};

TEST(RecordedStream, EngineFindsTheProgrammeAndCountsEveryPacket) {
    const std::vector<std::uint8_t> file = Recording();
    // 3969 packets; this stops the test if the recording is missing or changed.
    ASSERT_EQ(file.size(), 3969u * iptv::kPacketSize);

    // Removing one video packet takes one off the total and the video count, and the resulting gap
    // shows as one error in each.
    const Feeding runs[] = {
        {"as recorded", -1, 3969, 707, 0},
        {"one video packet lost", 300, 3968, 706, 1},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        // A fresh copy, so each run starts from the untouched recording.
        std::vector<std::uint8_t> ts = file;
        if (r.dropVideoPacket >= 0) {
            const auto at =
                static_cast<std::ptrdiff_t>(NthVideoPayloadPacket(ts, r.dropVideoPacket));
            ts.erase(ts.begin() + at,
                     ts.begin() + at + static_cast<std::ptrdiff_t>(iptv::kPacketSize));
        }

        stream::IptvStream s;
        // Both return a falsy error on success, and both come before Feed, which hands the
        // datagrams straight to doDatagram.
        ASSERT_FALSE(s.Init("lo", "239.1.1.1:5500"));
        ASSERT_FALSE(s.StartOffline());
        Feed(s, ts);

        EXPECT_EQ(s.Status(), 4);
        EXPECT_FALSE(s.LastError()) << s.LastError().Message();
        const auto pat = s.TablePAT.Load();
        ASSERT_TRUE(pat);
        EXPECT_EQ(pat->String(),
                  "TblID: 0, SSI: true, Len: x000d(d13), TsID: 0001, VerNum: 0, CNI: true\n"
                  "SectNum: 0, LastSectNum: 0\n"
                  "\tProgNum:0001, PID: 1000\n");
        const auto pmts = s.TablePMT.Load();
        ASSERT_TRUE(pmts);
        ASSERT_EQ(pmts->size(), 1u);
        // The programme holds H.264 video (stream type 0x1b) on 0x100 and MPEG audio (0x03) on
        // 0x101, with no descriptors.
        EXPECT_EQ(pmts->front()->String(),
                  "TblID: 2, SSI: true, Len: 23, ProgN: x0001, VerN x00, CNI: true, SectN: 0, "
                  "LastSecN: 0, PcrPID: x0100, ProgInLen: 0000\n"
                  "\t--EsInfo--\n"
                  "\tStreamType: x1b, ElemPID: x0100, InfLen: 0,\n"
                  "\tStreamType: x03, ElemPID: x0101, InfLen: 0,\n");

        // The PAT's PID and the video stream are watched; the PMT's PID is done, audio never
        // watched.
        EXPECT_EQ(s.ActivePID.PIDs(), (std::vector<std::uint16_t>{0, kVideoPID}));
        // Only the video stream gets an entry, so audio packets show up only in the total count.
        ASSERT_EQ(s.ElemStream.Count(), 1);
        const auto video = s.ElemStream.ESIdx(0);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->EsPID, kVideoPID);
        EXPECT_EQ(video->EsType, 0x1B);

        // The total includes PAT, PMT and audio packets; the video counter holds just 707 of the
        // 3969.
        EXPECT_EQ(s.StreamStatus.CountPkt.InfPkt(), r.packets);
        EXPECT_EQ(s.StreamStatus.CountPkt.InfErr(), r.errors);
        EXPECT_EQ(video->Pkt.InfPkt(), r.videoPackets);
        EXPECT_EQ(video->Pkt.InfErr(), r.errors);
    }
}

// Sixteen audio tracks with their languages: the PMT spans two packets. The streams, PIDs and
// languages are those ffprobe reports for the file (tests/data/README.md).
TEST(RecordedStream, PmtOfTwoPacketsIsTaken) {
    const std::vector<std::uint8_t> file = Recording("recording_h264_16audio.ts");
    ASSERT_EQ(file.size(), 930u * iptv::kPacketSize);
    stream::IptvStream s;
    ASSERT_FALSE(s.Init("lo", "239.1.1.1:5500"));
    ASSERT_FALSE(s.StartOffline());
    Feed(s, file);

    EXPECT_EQ(s.Status(), 4);
    EXPECT_FALSE(s.LastError()) << s.LastError().Message();
    const auto pmts = s.TablePMT.Load();
    ASSERT_TRUE(pmts);
    ASSERT_EQ(pmts->size(), 1u);
    const char* languages[] = {"rus", "eng", "deu", "fra", "spa", "ita", "por", "pol",
                               "ukr", "tur", "ara", "chi", "jpn", "kor", "hin", "nld"};
    std::string text =
        "TblID: 2, SSI: true, Len: 194, ProgN: x0001, VerN x00, CNI: true, SectN: 0, "
        "LastSecN: 0, PcrPID: x0100, ProgInLen: 0000\n"
        "\t--EsInfo--\n"
        "\tStreamType: x1b, ElemPID: x0100, InfLen: 0,\n";
    char line[64];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(line, sizeof line, "\tStreamType: x03, ElemPID: x%04x, InfLen: 6,\n",
                      0x101 + i);
        text += line;
        text += std::string("\t\tDTag: x0a, DData: ") + languages[i] + '\0' + "\n";
    }
    EXPECT_EQ(pmts->front()->String(), text);

    EXPECT_EQ(s.StreamStatus.CountPkt.InfPkt(), 930u);
    EXPECT_EQ(s.StreamStatus.CountPkt.InfErr(), 0u);
    ASSERT_EQ(s.ElemStream.Count(), 1);
    const auto video = s.ElemStream.ESIdx(0);
    EXPECT_EQ(video->EsPID, kVideoPID);
    // SDT, PAT and the PMT's two packets come before the first video packet.
    EXPECT_EQ(video->Pkt.InfPkt(), 152u);
    EXPECT_EQ(video->Pkt.InfErr(), 0u);
}

}  // namespace
}  // namespace pkgtest
