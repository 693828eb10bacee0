/*
 * Checks that ParseCIDR accepts only a full IPv4 or IPv6 address with an in-range prefix length
 * and returns the address bytes: 4 for IPv4, 16 for IPv6.
 */
#include "utils/cidr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ParseCIDR, AcceptsOnlyAddressWithPrefix) {
    struct Case {
        std::string text;
        int bytes;  // 0 when the text must be refused
    };
    const Case cases[] = {
        {"192.168.1.20/24", 4},
        {"10.0.0.1/32", 4},
        {"0.0.0.0/0", 4},
        {"fe80::1/64", 16},
        {"::ffff:10.9.9.9/96", 16},
        {"::1/128", 16},
        {"192.168.1.20", 0},  // no prefix length
        {"192.168.1.20/", 0},
        {"192.168.1.20/33", 0},
        {"fe80::1/129", 0},
        {"192.168.1.20/-1", 0},
        {"192.168.1.20/24x", 0},
        {"192.168.1/24", 0},
        {"/24", 0},
        {"eth0/24", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = utils::ParseCIDR(c.text);
        if (c.bytes == 0) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            // The byte count is what tells the two families apart.
            EXPECT_EQ(parsed->size(), static_cast<std::size_t>(c.bytes)) << c.text;
        }
    }
}

TEST(ParseCIDR, MappedAddressKeepsItsIPv4Bytes) {
    const auto parsed = utils::ParseCIDR("::ffff:10.9.9.9/96");
    ASSERT_TRUE(parsed.has_value());
    const std::uint8_t tail[] = {0xFF, 0xFF, 10, 9, 9, 9};
    // An IPv4-mapped address stays in 16-byte form: bytes 10 and 11 are 0xFF and bytes 12 to 15
    // hold the IPv4 part.
    EXPECT_TRUE(std::equal(tail, tail + 6, parsed->begin() + 10));
}

}  // namespace
