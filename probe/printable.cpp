#include "printable.h"

#include <cstdio>

namespace probe {

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `at`, else 0 (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
std::size_t multiByteLength(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (at + len > s.size() || byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return len;
}

void appendHex(std::string& out, unsigned char b) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    out += hex;
}

}  // namespace

std::string Printable(std::string_view text, bool keepTabs) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) {
            if (b == '\\') {
                out += "\\\\";
            } else if ((b < 0x20 && !(keepTabs && b == '\t')) || b == 0x7F) {
                appendHex(out, b);
            } else {
                out += static_cast<char>(b);
            }
            ++at;
            continue;
        }
        const std::size_t len = multiByteLength(text, at);
        // U+0080..U+009F are C2 80..C2 9F; the second byte is then escaped on its own as well.
        const bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (len == 0 || c1) {
            appendHex(out, b);
            ++at;
        } else {
            out.append(text, at, len);
            at += len;
        }
    }
    return out;
}

}  // namespace probe
