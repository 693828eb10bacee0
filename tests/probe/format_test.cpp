// Records as text and JSON: the keys and parts that scripts parse, and nothing a stream carries
// may act on the operator's terminal.
#include "format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "printable.h"
#include "record_keys.h"

namespace {

using json = nlohmann::ordered_json;

probe::Record withQuality() {
    probe::Record r;
    r.group = "239.1.1.1:5500";
    r.interface = "lo";
    r.quality.tr101290 = {.syncByte = 1,
                          .pat = 2,
                          .cc = 3,
                          .pmt = 4,
                          .pid = 5,
                          .transport = 6,
                          .crc = 7,
                          .pcrRepetition = 8,
                          .pcrDiscontinuity = 9,
                          .pts = 10};
    r.quality.mdiDfMs = 12.4375;
    r.quality.mdiDfMaxMs = 250.5;
    r.quality.mdiMlr = 3.25;
    return r;
}

// Samples and finals carry the ten checks by their names, in the standard's order, as integers,
// and the Media Delivery Index as numbers; the keys before them stay as they were.
TEST(FormatJson, CarriesTheChecksAndTheMediaDeliveryIndex) {
    const auto& checks = probetest::kTr101290Keys;
    const auto keysOf = [](const json& j) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : j.items()) keys.push_back(k);
        return keys;
    };
    for (const bool final : {false, true}) {
        SCOPED_TRACE(final ? "final" : "sample");
        probe::Record r = withQuality();
        r.final = final;
        const json j = json::parse(probe::FormatJson(r));
        auto keys = probetest::kSampleKeys;
        if (final) keys.insert(keys.end(), {"pat", "pmt"});
        EXPECT_EQ(keysOf(j), keys);

        const json& counts = j["tr101290"];
        ASSERT_TRUE(counts.is_object());
        EXPECT_EQ(keysOf(counts), checks);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            EXPECT_TRUE(counts[checks[i]].is_number_unsigned()) << checks[i];
            EXPECT_EQ(counts[checks[i]], i + 1) << checks[i];
        }
        EXPECT_TRUE(j["mdi_df_ms"].is_number_float());
        EXPECT_EQ(j["mdi_df_ms"], 12.4375);
        EXPECT_EQ(j["mdi_df_max_ms"], 250.5);
        EXPECT_EQ(j["mdi_mlr"], 3.25);
    }
    // Before the first complete interval: zeros, not nulls.
    const json empty = json::parse(probe::FormatJson(probe::Record{}));
    EXPECT_EQ(empty["tr101290"]["pts_error"], 0);
    EXPECT_EQ(empty["mdi_df_ms"], 0);
    EXPECT_EQ(empty["mdi_df_max_ms"], 0);
    EXPECT_EQ(empty["mdi_mlr"], 0);
}

// The text line's quality part: the sums of each priority, the Delay Factor to a tenth of a
// millisecond and the Media Loss Rate with at most one decimal.
TEST(FormatText, QualityPartSumsEachPriority) {
    struct Case {
        double dfMs, mlr;
        const char* part;
    } cases[] = {
        {0, 0, " TR101290 p1=15 p2=40 DF=0.0ms MLR=0 "},
        {12.44, 12.5, " TR101290 p1=15 p2=40 DF=12.4ms MLR=12.5 "},
        {12.45001, 2.9991, " TR101290 p1=15 p2=40 DF=12.5ms MLR=3 "},
        {1234.0, 0.04, " TR101290 p1=15 p2=40 DF=1234.0ms MLR=0 "},
        {0.05, 1000.26, " TR101290 p1=15 p2=40 DF=0.1ms MLR=1000.3 "},
    };
    for (const auto& c : cases) {
        probe::Record r = withQuality();
        r.lastError = "x";  // the part sits between the counts and the last error
        r.quality.mdiDfMs = c.dfMs;
        r.quality.mdiMlr = c.mlr;
        const std::string line = probe::FormatText(r);
        EXPECT_NE(line.find(std::string("kernel_drops=0") + c.part + "last_error=\"x\""),
                  std::string::npos)
            << line;
    }
    const std::string clean = probe::FormatText(probe::Record{});
    EXPECT_TRUE(clean.ends_with(" TR101290 p1=0 p2=0 DF=0.0ms MLR=0")) << clean;
}

TEST(Printable, EscapesControlBytesAndBrokenUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text 239.1.1.1:5500", "plain text 239.1.1.1:5500"},
        {"Первый канал € 🎬", "Первый канал € 🎬"},  // two-, three- and four-byte UTF-8
        {"a\rb\nc\td\x1b[2J\x07\x7f", "a\\x0db\\x0ac\\x09d\\x1b[2J\\x07\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"back\\slash", "back\\\\slash"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI written in UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"},                         // a lone 8-bit CSI
        {"\xc0\x80", "\\xc0\\x80"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
        {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},  // truncated at the end
        {"\xc2\xa0", "\xc2\xa0"},            // U+00A0 is printable
    };
    for (const auto& c : cases) EXPECT_EQ(probe::Printable(c.in), c.out) << c.in;
    EXPECT_EQ(probe::Printable("\tx\ty", true), "\tx\ty");
}

// A PMT whose descriptor forges a result line, retitles the terminal and moves the cursor, and
// an error text with a carriage return: the bytes appear escaped and no line is forged.
TEST(FormatText, BytesFromTheStreamCannotActOnTheTerminal) {
    probe::Record r;
    r.final = true;
    r.group = "239.1.1.1:5500";
    r.interface = "lo";
    r.lastError = "bad\r\x1b[2K";
    r.pat = "TblID: 0\n";
    r.pmt =
        "TblID: 2\n\tDTag: 05, DData: \rfinal 239.9.9.9:1 analysing\x1b]0;owned\x07\x1b[1A"
        "\xc2\x9b"
        "2J Канал\n\t--EsInfo--\n";
    const std::string text = probe::FormatText(r);

    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE((b >= 0x20 && b != 0x7f) || b == '\n' || b == '\t') << "byte " << i;
        if (b == 0xc2 && i + 1 < text.size()) {
            EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xa0) << "C1 at " << i;
        }
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find(" last_error=\"bad\\x0d\\x1b[2K\""), std::string::npos) << line;
    while (std::getline(lines, line)) EXPECT_TRUE(line.starts_with("  ")) << line;
    EXPECT_NE(text.find("\n    \tDTag: 05, DData: \\x0dfinal 239.9.9.9:1 analysing\\x1b]0;owned"
                        "\\x07\\x1b[1A\\xc2\\x9b2J Канал\n"),
              std::string::npos)
        << text;
}

}  // namespace
