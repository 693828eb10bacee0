/*
 * Exercises the interface queries of utils against live kernel state: each test runs in a private
 * network namespace, creates veth pairs with the ip tool, sets addresses, MTU and link state, and
 * then checks GetNetInterfaces, GetStrIfname, NetIfaceIsUP and NetIfaceWithIP. Pairs recorded by
 * addPair are deleted in TearDown so tests do not see each other's links.
 */
#include "utils/net_query.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "netns.h"

namespace {

using netiface::NetIface;

// Returns a copy of the interface named exactly `name`; a query error is only a non-fatal failure
// here because a helper that returns a value cannot use ASSERT.
std::optional<NetIface> find(const std::string& name) {
    auto [ifaces, err] = utils::GetNetInterfaces();
    EXPECT_FALSE(err) << err.message();
    for (auto& i : ifaces) {
        if (i.GetName() == name) return i;
    }
    return std::nullopt;
}

// Keeps entries without a colon, the IPv4 forms, so checks do not depend on IPv6 addresses an
// interface may also carry.
std::vector<std::string> ipv4Only(const std::vector<std::string>& ips) {
    std::vector<std::string> out;
    std::copy_if(ips.begin(), ips.end(), std::back_inserter(out),
                 [](const std::string& s) { return s.find(':') == std::string::npos; });
    return out;
}

// Each test builds its own veth pairs inside the private namespace and removes them after.
class NetQuery : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
    void TearDown() override {
        // Deleting one end of a veth pair removes its peer, so only the first name is kept; errors
        // are discarded because a test may already have deleted the link.
        for (const auto& name : pairs_) testsupport::Run("ip link del " + name + " 2>/dev/null");
    }
    // Creates the veth pair a/b (both down).
    void addPair(const std::string& a, const std::string& b) {
        ASSERT_TRUE(sh("ip link add " + a + " type veth peer name " + b));
        pairs_.push_back(a);
    }
    // Records a failing command without stopping the test and returns the outcome so the caller
    // can escalate with ASSERT.
    static bool sh(const std::string& cmd) {
        const bool ok = testsupport::Run(cmd);
        EXPECT_TRUE(ok) << cmd;
        return ok;
    }

  private:
    std::vector<std::string> pairs_;
};

TEST_F(NetQuery, LoopbackIsListedWithoutHardwareAddress) {
    const auto lo = find("lo");
    ASSERT_TRUE(lo.has_value());
    EXPECT_EQ(lo->GetMac(), "");
    EXPECT_EQ(lo->GetId(), static_cast<int>(if_nametoindex("lo")));
    // Loopback carries the kernel's default loopback MTU of 65536.
    EXPECT_EQ(lo->GetMTU(), 65536);
    EXPECT_EQ(lo->GetIP(), (std::vector<std::string>{"127.0.0.1/8", "::1/128"}));
    // Bit value 1 of Flags is IFF_UP from net/if.h.
    EXPECT_TRUE(lo->Flags & 1u);
    EXPECT_TRUE(utils::NetIfaceIsUP("lo"));
    EXPECT_TRUE(utils::NetIfaceWithIP("lo"));
}

TEST_F(NetQuery, RecordCarriesIndexMacMtuAndAddressesInOrder) {
    addPair("ra", "rb");
    // The MAC is set in mixed case; the record must render it in lowercase.
    sh("ip link set ra address 02:AB:cd:00:00:01 mtu 1400");
    sh("ip addr add 10.1.0.1/24 dev ra");
    sh("ip addr add 10.1.7.9/16 dev ra");
    sh("ip link set ra up");

    const auto ra = find("ra");
    ASSERT_TRUE(ra.has_value());
    EXPECT_EQ(ra->GetId(), static_cast<int>(if_nametoindex("ra")));
    EXPECT_EQ(ra->GetMac(), "02:ab:cd:00:00:01");
    EXPECT_EQ(ra->GetMTU(), 1400);
    EXPECT_EQ(ipv4Only(ra->GetIP()), (std::vector<std::string>{"10.1.0.1/24", "10.1.7.9/16"}));
    EXPECT_TRUE(ra->Flags & 1u);

    const auto rb = find("rb");  // down and without addresses, still listed
    ASSERT_TRUE(rb.has_value());
    // Six hex pairs joined by five colons give 17 characters.
    EXPECT_EQ(rb->GetMac().size(), 17u);
    EXPECT_TRUE(rb->GetIP().empty());
    EXPECT_FALSE(rb->Flags & 1u);
}

TEST_F(NetQuery, NamesFollowTheSystemOrderAndIncludeEveryInterface) {
    addPair("oa", "ob");
    addPair("oc", "od");
    auto [ifaces, err] = utils::GetNetInterfaces();
    ASSERT_FALSE(err);
    const auto names = utils::GetStrIfname();
    // The name list mirrors GetNetInterfaces one for one, and the indexes rise strictly, so both
    // follow the kernel's index order.
    ASSERT_EQ(names.size(), ifaces.size());
    for (std::size_t i = 0; i < ifaces.size(); ++i) {
        EXPECT_EQ(names[i], ifaces[i].GetName());
        if (i > 0) {
            EXPECT_LT(ifaces[i - 1].GetId(), ifaces[i].GetId());
        }
    }
    for (const char* n : {"lo", "oa", "ob", "oc", "od"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }
}

TEST_F(NetQuery, UpAndIPv4Checks) {
    addPair("c4", "d4");
    sh("ip addr add 10.2.0.1/24 dev c4");
    sh("ip link set c4 up");
    sh("ip addr add 10.2.1.1/24 dev d4");  // d4 stays down
    addPair("c6", "m6");
    sh("ip -6 addr add 2001:db8::1/64 dev c6 nodad");
    sh("ip link set c6 up");
    sh("ip -6 addr add ::ffff:10.9.9.9/96 dev m6 nodad");
    addPair("cs", "CS");
    sh("ip addr add 10.3.0.1/24 dev CS");
    sh("ip link set CS up");

    struct Case {
        const char* name;
        bool up;
        bool withIP;
    };
    // Names match exactly: CS and cs are distinct links, and a prefix, a trailing space or the
    // empty name finds nothing.
    const Case cases[] = {
        {"c4", true, true},   {"d4", false, true},   // an address on a down interface still counts
        {"c6", true, false},                         // IPv6 only
        {"m6", false, true},                         // IPv4-mapped IPv6 counts as IPv4
        {"CS", true, true},   {"cs", false, false},  // differs only in case from CS
        {"Cs", false, false}, {"c", false, false},  {"c4 ", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::NetIfaceIsUP(c.name), c.up) << "'" << c.name << "'";
        EXPECT_EQ(utils::NetIfaceWithIP(c.name), c.withIP) << "'" << c.name << "'";
    }
}

// A labelled IPv4 address belongs to its interface: the label is no interface of its own.
TEST_F(NetQuery, LabelledAddressesStayWithTheirInterface) {
    addPair("lb0", "lb1");
    sh("ip addr add 10.6.0.1/24 dev lb0 label lb0:x");
    sh("ip link set lb0 up");
    addPair("lc0", "lc1");
    sh("ip addr add 10.7.0.1/24 dev lc0 label lc0:1");
    sh("ip addr add 10.7.1.1/24 dev lc0 label lc0x");  // a label need not have a colon
    sh("ip addr add 10.7.2.1/24 dev lc0");
    sh("ip link set lc0 up");

    auto [ifaces, err] = utils::GetNetInterfaces();
    ASSERT_FALSE(err);
    std::set<int> ids;
    for (const auto& i : ifaces) ids.insert(i.GetId());
    // Equal counts mean no index appears twice, so a label never becomes a second interface
    // record.
    EXPECT_EQ(ids.size(), ifaces.size()) << "an index listed twice";
    const auto names = utils::GetStrIfname();
    for (const char* label : {"lb0:x", "lc0:1", "lc0x"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), label), 0) << label;
    }

    const auto lb0 = find("lb0");
    ASSERT_TRUE(lb0.has_value());
    EXPECT_EQ(ipv4Only(lb0->GetIP()), std::vector<std::string>{"10.6.0.1/24"});
    EXPECT_TRUE(utils::NetIfaceWithIP("lb0"));  // its only IPv4 address has a label
    const auto lc0 = find("lc0");
    ASSERT_TRUE(lc0.has_value());
    EXPECT_EQ(ipv4Only(lc0->GetIP()),
              (std::vector<std::string>{"10.7.0.1/24", "10.7.1.1/24", "10.7.2.1/24"}));
    // A label is not an interface name, so it has no IPv4 address of its own.
    EXPECT_FALSE(utils::NetIfaceWithIP("lb0:x"));
}

// Nothing is cached: a change between two calls shows at the next one.
TEST_F(NetQuery, EveryCallSeesTheCurrentState) {
    addPair("fa", "fb");
    sh("ip link set fa up");
    EXPECT_TRUE(utils::NetIfaceIsUP("fa"));
    EXPECT_FALSE(utils::NetIfaceWithIP("fa"));

    sh("ip addr add 10.4.0.1/24 dev fa");
    // With nothing cached, an address added after a negative check shows at once.
    EXPECT_TRUE(utils::NetIfaceWithIP("fa"));
    sh("ip link set fa down");
    EXPECT_FALSE(utils::NetIfaceIsUP("fa"));
    sh("ip addr flush dev fa");
    EXPECT_FALSE(utils::NetIfaceWithIP("fa"));

    // Deleting fa takes fb with it, and TearDown's later delete of fa fails quietly.
    sh("ip link del fa");
    const auto names = utils::GetStrIfname();
    EXPECT_EQ(std::find(names.begin(), names.end(), "fa"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "fb"), names.end());
}

}  // namespace
