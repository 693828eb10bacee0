#include "iptv/udp_addr.h"

#include <gtest/gtest.h>

namespace pkgtest {
namespace {

// The port is a decimal number from 0 to 65535 and nothing else; it never wraps.
TEST(ResolveUDPAddr, PortIsADecimalNumberUpTo65535) {
    struct Case {
        const char* text;
        int port;  // -1 when the text must be refused
    } cases[] = {
        {"239.1.1.1:65535", 65535},
        {"239.1.1.1:5500", 5500},
        {"239.1.1.1:0", 0},  // the range check of a caller refuses it, not the parser
        {"239.1.1.1:05500", 5500},
        {"[::ffff:239.1.1.1]:5500", 5500},
        {"239.1.1.1:65536", -1},
        {"239.1.1.1:70000", -1},
        {"239.1.1.1:99999999999", -1},
        {"239.1.1.1:-1", -1},
        {"239.1.1.1:+5500", -1},
        {"239.1.1.1: 5500", -1},
        {"239.1.1.1:5500 ", -1},
        {"239.1.1.1:5500x", -1},
        {"239.1.1.1:0x157c", -1},
        {"239.1.1.1:", -1},
        {"239.1.1.1:domain", -1},  // service names are not ports
    };
    for (const auto& c : cases) {
        const auto [addr, err] = iptv::ResolveUDPAddr(c.text);
        if (c.port < 0) {
            EXPECT_TRUE(err) << c.text << " taken as port " << addr.Port;
        } else {
            EXPECT_FALSE(err) << c.text << ": " << err.Message();
            EXPECT_EQ(addr.Port, c.port) << c.text;
            EXPECT_EQ(addr.String(), "239.1.1.1:" + std::to_string(c.port)) << c.text;
        }
    }
}

}  // namespace
}  // namespace pkgtest
