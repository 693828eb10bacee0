// Text output of records: nothing a stream carries may act on the operator's terminal.
#include "format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "printable.h"

namespace {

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
