/*
 * Tests the channel list built from the compiled-in table: GetIptvInf resolves every row of
 * kChannelTable in order, readIptvInf drops rows whose address lacks a host or port, and IpForName
 * matches names byte for byte, giving the first hit or an empty UdpAddr with false.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ipchan/ip_chan.h"
#include "utils/chan_loader.h"

namespace {

using ipchan::ChannelRow;
using ipchan::ListChanInfoStruct;

TEST(BuiltInChannels, AllElevenResolveInTableOrder) {
    const auto channels = utils::GetIptvInf();
    // One resolved channel per table row, so no built-in row may be unresolvable.
    ASSERT_EQ(channels.size(), ipchan::kChannelTable.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto& ch = channels[i];
        const auto& row = ipchan::kChannelTable[i];
        EXPECT_EQ(ch.Name, row.Name) << "row " << i + 1;
        EXPECT_EQ(ch.Ip.String(), row.Address) << "row " << i + 1;
        EXPECT_TRUE(ch.McastGroup.empty());
        EXPECT_TRUE(ch.Ip.Zone.empty());
        ASSERT_EQ(ch.Ip.IP.size(), 4u);
        EXPECT_EQ(ch.Ip.IP[0], 239);
        EXPECT_EQ(ch.Ip.IP[1], 255);
        // Zero-based index 7, the eighth row, is the only one on port 5504; every other row uses
        // 5500.
        EXPECT_EQ(ch.GetPort(), i == 7 ? 5504 : 5500) << "row " << i + 1;
    }
}

// Rows 1 and 4 are spelled with Latin letters, the others in Cyrillic; a look-alike swap
// would break look-ups by the name shown to the user.
TEST(BuiltInChannels, NamesKeepTheirAlphabet) {
    const auto names = ListChanInfoStruct{utils::GetIptvInf()}.NameStr();
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "THT (SD)");
    EXPECT_EQ(names[3], "2x2 (SD)");
    EXPECT_EQ(names[7], "\xD0\x9D\xD0\xA2\xD0\x92 \xD0\xA5\xD0\x98\xD0\xA2 (SD)");  // НТВ ХИТ
    EXPECT_EQ(names[10], "Матч! Арена (HD)");
}

TEST(ChannelLookup, ByExactName) {
    const ListChanInfoStruct list{utils::GetIptvInf()};
    struct Case {
        std::string name;
        bool found;
        std::string address;
    };
    // The misses cover case, a bare prefix, a trailing space and the empty name, so the lookup
    // does no folding, trimming or prefix match.
    const Case cases[] = {
        {"НТВ ХИТ (SD)", true, "239.255.5.4:5504"},
        {"THT (SD)", true, "239.255.72.18:5500"},
        {"Матч! Арена (HD)", true, "239.255.5.155:5500"},
        {"нтв хит (sd)", false, ""},   // different case
        {"НТВ ХИТ", false, ""},        // prefix only
        {"НТВ ХИТ (SD) ", false, ""},  // trailing space
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const auto [addr, found] = list.IpForName(c.name);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(addr.String(), c.address) << c.name;
        if (!c.found) {
            // A miss returns a default-constructed address, whose String() the cases expect to be
            // empty.
            EXPECT_EQ(addr, iptv::UdpAddr{}) << c.name;
        }
    }
}

TEST(ChannelLookup, DuplicateNameGivesTheFirst) {
    const std::array<ChannelRow, 3> rows{{
        {"Twin", "239.1.1.1:1001"},
        {"Other", "239.1.1.2:1002"},
        {"Twin", "239.1.1.3:1003"},
    }};
    // readIptvInf takes any rows, letting the test build a table with a repeated name.
    const ListChanInfoStruct list{utils::readIptvInf(rows)};
    const auto [addr, found] = list.IpForName("Twin");
    EXPECT_TRUE(found);
    EXPECT_EQ(addr.String(), "239.1.1.1:1001");
}

TEST(ChannelLoader, UnresolvableRowsAreLeftOutAndTheRestKeepOrder) {
    const std::array<ChannelRow, 6> rows{{
        {"a", "239.1.1.1:5500"},
        {"no port", "239.1.1.2"},
        {"b", "239.1.1.3:5501"},
        {"empty port", "239.1.1.4:"},
        {"empty host", ":5500"},
        {"c", "239.1.1.5:5502"},
    }};
    const ListChanInfoStruct list{utils::readIptvInf(rows)};
    EXPECT_EQ(list.NameStr(), (std::vector<std::string>{"a", "b", "c"}));
    // A dropped row cannot be looked up either, while later rows keep their own addresses.
    EXPECT_FALSE(list.IpForName("no port").second);
    EXPECT_EQ(list.IpForName("c").first.String(), "239.1.1.5:5502");
}

TEST(ChannelLoader, EmptyInputGivesEmptyLists) {
    // An empty row set yields empty lists and a lookup that misses without failing.
    const ListChanInfoStruct list{utils::readIptvInf({})};
    EXPECT_TRUE(list.ChanInfo.empty());
    EXPECT_TRUE(list.NameStr().empty());
    EXPECT_FALSE(list.IpForName("THT (SD)").second);
}

}  // namespace
