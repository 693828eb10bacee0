// What the probe accepts on its command line; refusals are tested on the program itself.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "group.h"

namespace {

// The program name is put first as argv[0]. args is a copy, so data() yields writable char*
// pointers that stay valid until ParseOptions returns, because args is not resized after they are
// taken.
std::variant<probe::Options, int> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "iptvprobe");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return probe::ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ProbeOptions, SecondsAreAcceptedUpToTheirBounds) {
    const auto parsed = parse({"--interface", "lo", "--group", "239.1.1.1:5500", "--interval",
                               "0.1", "--duration", "315576000", "--pid-timeout", "0.1"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(parsed));
    const auto& opt = std::get<probe::Options>(parsed);
    EXPECT_EQ(opt.interval, 0.1);
    EXPECT_EQ(opt.duration, 315576000.0);
    EXPECT_EQ(opt.pidTimeout, 0.1);
    const auto longest = parse({"--interface", "lo", "--group", "239.1.1.1:5500", "--interval",
                                "315576000", "--pid-timeout", "315576000"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(longest));
    EXPECT_EQ(std::get<probe::Options>(longest).pidTimeout, 315576000.0);
    // Without --interval or --pid-timeout, the values are 1 s and 5 s.
    const auto defaults = parse({"--interface", "lo", "--group", "239.1.1.1:5500"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(defaults));
    EXPECT_EQ(std::get<probe::Options>(defaults).interval, 1);
    EXPECT_EQ(std::get<probe::Options>(defaults).pidTimeout, 5);
}

// Every address of 224.0.0.0/4 with any decimal port; records name it in one way.
TEST(ProbeOptions, GroupsAreMulticastAddressesWrittenOneWay) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"224.0.0.0:5500", "224.0.0.0:5500"},
        {"239.255.255.255:65535", "239.255.255.255:65535"},
        {"239.1.2.3:05500", "239.1.2.3:5500"},
        {"232.1.1.1:0", "232.1.1.1:0"},  // the engine refuses ports below 1024 with its message
        {"10.1.2.3@232.1.1.1:5000", "10.1.2.3@232.1.1.1:5000"},
        {"127.0.0.2@239.1.2.3:05500", "127.0.0.2@239.1.2.3:5500"},
        {"223.255.255.255@239.1.1.1:5500", "223.255.255.255@239.1.1.1:5500"},
    };
    // A leading zero in the port is dropped when printed (05500 becomes 5500), and the
    // source@group form is kept. The source itself need not be multicast. The error string after
    // << is read only when the assertion fails, that is, when it holds a string.
    for (const auto& c : cases) {
        const auto parsed = probe::ParseGroup(c.text);
        ASSERT_TRUE(std::holds_alternative<probe::Group>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<probe::Group>(parsed).Text(), c.printed);
    }
    // Repeated --group options are kept in the order given.
    const auto opt =
        parse({"--interface", "lo", "--group", "239.1.1.1:5500", "--group", "239.1.1.2:5501"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(opt));
    ASSERT_EQ(std::get<probe::Options>(opt).groups.size(), 2u);
    EXPECT_EQ(std::get<probe::Options>(opt).groups[1].Text(), "239.1.1.2:5501");
}

// --source is every group's source, except where a group names its own.
TEST(ProbeOptions, SourceAppliesToGroupsWithoutTheirOwn) {
    const auto parsed = parse({"--interface", "lo", "--source", "10.0.0.1", "--group",
                               "232.1.1.1:5000", "--group", "10.0.0.2@232.1.1.2:5000"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(parsed));
    const auto& groups = std::get<probe::Options>(parsed).groups;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].Text(), "10.0.0.1@232.1.1.1:5000");
    EXPECT_EQ(groups[1].Text(), "10.0.0.2@232.1.1.2:5000");
    // Address leaves out the source part.
    EXPECT_EQ(groups[1].Address(), "232.1.1.2:5000");
}

// --listen takes a numeric address and a port; the exporter's refusals are tested on the program.
TEST(ProbeOptions, ListenAddressesAreNumericWithAPort) {
    // IPv6 hosts are written in brackets but stored without them, and a port with a leading zero
    // is printed without it.
    struct Case {
        const char* text;
        const char* host;
        const char* printed;
    } cases[] = {
        {"127.0.0.1:9464", "127.0.0.1", "127.0.0.1:9464"},
        {"0.0.0.0:1", "0.0.0.0", "0.0.0.0:1"},
        {"[::1]:65535", "::1", "[::1]:65535"},
        {"[::]:09464", "::", "[::]:9464"},
    };
    for (const auto& c : cases) {
        const auto parsed = probe::ParseListenAddress(c.text);
        ASSERT_TRUE(std::holds_alternative<probe::ListenAddress>(parsed))
            << std::get<std::string>(parsed);
        const auto& at = std::get<probe::ListenAddress>(parsed);
        EXPECT_EQ(at.host, c.host);
        EXPECT_EQ(at.Text(), c.printed);
    }
    const auto opt = parse({"--interface", "lo", "--group", "239.1.1.1:5500", "--listen",
                            "127.0.0.1:9464", "--quiet"});
    ASSERT_TRUE(std::holds_alternative<probe::Options>(opt));
    // listen holds a value only when --listen was given; here it carries port 9464.
    EXPECT_EQ(std::get<probe::Options>(opt).listen->port, 9464);
    EXPECT_TRUE(std::get<probe::Options>(opt).quiet);
    // Without --listen, listen stays empty.
    EXPECT_FALSE(
        std::get<probe::Options>(parse({"--interface", "lo", "--group", "239.1.1.1:5500"})).listen);
}

}  // namespace
