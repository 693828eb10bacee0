// iptvprobe --listen end to end: the real program in a private network namespace, fed by our
// generator and scraped over HTTP.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "child.h"
#include "http.h"
#include "netns.h"
#include "probe_run.h"
#include "promtool.h"

namespace {

using namespace probetest;

// Scrapes connect to kPort, so it must match the port in kListen.
constexpr std::uint16_t kPort = 9464;
const std::string kListen = "127.0.0.1:9464";

// Appends --listen with kListen, unless the test passes another address.
std::vector<std::string> withListen(std::vector<std::string> args,
                                    const std::string& at = kListen) {
    args.insert(args.end(), {"--listen", at});
    return args;
}

// Scrapes until `done` holds for the page; false after `limit`.
bool waitForSeries(const std::function<bool(const Series&)>& done,
                   std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A failed request or a reply other than 200 is simply tried again 50 ms later. The 1 s
        // timeout on each request keeps one stalled scrape from using up the whole limit.
        const Reply r = Request(kPort, "GET", "/metrics", 1s);
        if (r.status == 200 && done(ParseSeries(r.body))) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

bool allJoinedOnPage(const std::vector<std::string>& groups) {
    // Waits until iptv_status reads 2 for every group. A series missing from the page also counts
    // as not done, because Value's result then does not equal 2.
    return waitForSeries([&](const Series& s) {
        for (const auto& g : groups) {
            if (Value(s, "iptv_status", g) != 2) return false;
        }
        return true;
    });
}

// Listening TCP sockets in this network namespace.
int listeningSockets() {
    int count = 0;
    // The fourth field of each line of /proc/net/tcp and tcp6 is the socket state in hex, and 0A
    // is the listening state. These tables cover only the current network namespace, which keeps
    // the count free of other processes.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            count += state == "0A" ? 1 : 0;
        }
    }
    return count;
}

// The Threads: line of /proc/PID/status gives the thread count; -1 is returned when that line is
// not found.
int threadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

// Takes the code from a raw reply such as "HTTP/1.1 404 Not Found". It stays -1 when the reply is
// empty or does not start that way.
int statusOf(const std::string& rawReply) {
    int status = -1;
    std::sscanf(rawReply.c_str(), "HTTP/1.1 %d", &status);
    return status;
}

class ExporterEndToEnd : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
};

// Drops in one group, silence in another: the page passes promtool and says what the records
// say; during the stream the bitrate is in bits per second.
TEST_F(ExporterEndToEnd, MetricsAgreeWithTheRecordsAndPassPromtool) {
    // Only `sending` gets packets. `silent` is joined but receives nothing, which is why the probe
    // exits with 2.
    const std::string sending = "239.21.2.1:5600", silent = "239.21.2.2:5600";
    Child probe(withListen(JsonArgs({sending, silent})));
    ASSERT_TRUE(allJoinedOnPage({sending, silent})) << probe.Stderr();

    tsgen::Stats sent;
    std::atomic<bool> sendingDone{false};
    double topBitrate = 0, topVideoBitrate = 0;
    bool sawAnalysing = false;
    {
        // The jthread joins at the end of the block, after which `sent` holds the generator's
        // counts. Meanwhile the loop scrapes every 100 ms to catch the highest bitrates and a
        // moment with status 4 and carrier 1.
        std::jthread sender([&] {
            auto cfg = Packets(20000, {{1000, 3}, {3000, 5}});
            // The test expects these three bad-length faults to show up as three rejected
            // datagrams on the page.
            cfg.faults.badLength = {{100, 0}, {200, 1000}, {300, 189}};
            sent = Send(sending, cfg, 10);  // about 2.9 s
            sendingDone.store(true);
        });
        while (!sendingDone.load()) {
            const Series s = ParseSeries(Request(kPort, "GET", "/metrics").body);
            topBitrate =
                std::max(topBitrate, Value(s, "iptv_bitrate_bits_per_second", sending).value_or(0));
            topVideoBitrate =
                std::max(topVideoBitrate,
                         Value(s, "iptv_video_bitrate_bits_per_second", sending).value_or(0));
            sawAnalysing = sawAnalysing || (Value(s, "iptv_status", sending) == 4 &&
                                            Value(s, "iptv_carrier", sending) == 1);
            std::this_thread::sleep_for(100ms);
        }
    }
    // The pause lets the probe count the last packets. The page is read before SIGINT, so it and
    // the final records describe the same counts.
    std::this_thread::sleep_for(300ms);
    const Reply page = Request(kPort, "GET", "/metrics");
    probe.Signal(SIGINT);
    ASSERT_EQ(probe.Wait(), 2) << probe.Stderr();  // the silent group was never analysed

    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/plain; version=0.0.4; charset=utf-8");
    std::string said;
    EXPECT_EQ(PromtoolCheckMetrics(page.body, &said), 0) << said;
    EXPECT_EQ(said, "");

    EXPECT_TRUE(sawAnalysing);
    // A whole second of the 10 Mbit/s stream: 1 Mbit = 1,048,576 bits, 188 bytes a packet.
    EXPECT_GT(topBitrate, 0.5 * 10 * 1048576);
    EXPECT_LT(topBitrate, 1.5 * 10 * 1048576);
    EXPECT_EQ(std::fmod(topBitrate, 188 * 8), 0);
    EXPECT_GT(topVideoBitrate, 0);
    EXPECT_LT(topVideoBitrate, topBitrate);

    const Series s = ParseSeries(page.body);
    const auto f = Finals(probe);
    for (const auto& g : {sending, silent}) {
        SCOPED_TRACE(g);
        const auto& r = f.at(g);
        EXPECT_EQ(Value(s, "iptv_status", g), r["status"].get<double>());
        EXPECT_EQ(Value(s, "iptv_packets_total", g), r["packets"].get<double>());
        EXPECT_EQ(Value(s, "iptv_continuity_errors_total", g), r["errors"].get<double>());
        EXPECT_EQ(Value(s, "iptv_video_packets_total", g), r["video_packets"].get<double>());
        EXPECT_EQ(Value(s, "iptv_video_continuity_errors_total", g),
                  r["video_errors"].get<double>());
        EXPECT_EQ(Value(s, "iptv_kernel_drops_total", g), r["kernel_drops"].get<double>());
        // Only bounded above by the record, not compared for equality.
        EXPECT_LE(Value(s, "iptv_carrier_lost_seconds_total", g),
                  r["carrier_lost_s"].get<double>());
        // Each TR 101 290 check in the record, such as cc_error, has to equal the series that
        // carries that check label.
        for (const auto& [check, count] : r["tr101290"].items()) {
            EXPECT_EQ(Value(s, "iptv_tr101290_errors_total", g, check), count.get<double>())
                << check;
        }
    }
    // Two gaps in the video stream: two continuity events, however many packets each lost.
    EXPECT_EQ(Value(s, "iptv_tr101290_errors_total", sending, "cc_error"), 2);
    EXPECT_EQ(Value(s, "iptv_packets_total", sending), sent.countedPackets);
    // 8 = 3 + 5, the second numbers of the two gap entries passed to Packets. This counter counts
    // packet by packet, while cc_error above counts each gap once.
    EXPECT_EQ(Value(s, "iptv_continuity_errors_total", sending), 8);
    EXPECT_EQ(Value(s, "iptv_video_packets_total", sending), sent.videoCounted);
    EXPECT_EQ(Value(s, "iptv_rejected_datagrams_total", sending), 3);
    EXPECT_EQ(Value(s, "iptv_rejected_datagrams_total", silent), 0);
    EXPECT_EQ(Value(s, "iptv_carrier", silent), 0);
    EXPECT_EQ(Value(s, "iptv_bitrate_bits_per_second", silent), 0);
}

// One path and two methods are served; everything else is refused before any body is read.
TEST_F(ExporterEndToEnd, OnlyGetAndHeadOfMetricsAreServed) {
    Child probe(withListen({"--interface", "lo", "--group", "239.21.2.3:5600", "--quiet"}));
    ASSERT_TRUE(allJoinedOnPage({"239.21.2.3:5600"})) << probe.Stderr();

    // The requests are written by hand, so odd methods and headers reach the server unchanged;
    // extra holds further header lines.
    const auto request = [](const std::string& method, const std::string& path,
                            const std::string& extra = "") {
        return RawExchange(kPort,
                           method + " " + path + " HTTP/1.1\r\nHost: probe\r\n" + extra + "\r\n");
    };
    const std::string get = request("GET", "/metrics");
    ASSERT_EQ(statusOf(get), 200) << get;
    EXPECT_NE(get.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_NE(get.find("\r\n\r\n# HELP iptv_status "), std::string::npos);
    const std::string head = request("HEAD", "/metrics");
    ASSERT_EQ(statusOf(head), 200) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "a body after HEAD: " << head;
    // Cuts out the Content-Length header text. HEAD must announce the same length as GET while
    // sending no body.
    const auto lengthOf = [](const std::string& reply) {
        const auto at = reply.find("Content-Length: ");
        return at == std::string::npos ? "" : reply.substr(at, reply.find('\r', at) - at);
    };
    EXPECT_EQ(lengthOf(head), lengthOf(get));
    EXPECT_NE(lengthOf(head), "");

    struct Case {
        std::string method, path, extra;
        int status;
    };
    // A query string still reaches /metrics, while a trailing slash, different case or a suffix
    // gives 404. The POST announces 100000000 body bytes it never sends, so a prompt 405 shows the
    // method is judged before any body.
    const std::vector<Case> cases = {
        {"GET", "/metrics?x=1", "", 200},
        {"GET", "/", "", 404},
        {"GET", "/metrics/", "", 404},
        {"GET", "/metricsx", "", 404},
        {"GET", "/Metrics", "", 404},
        {"HEAD", "/favicon.ico", "", 404},
        {"POST", "/metrics", "Content-Length: 100000000\r\n", 405},
        {"PUT", "/metrics", "", 405},
        {"DELETE", "/metrics", "", 405},
        {"PATCH", "/metrics", "", 405},
        {"OPTIONS", "/metrics", "", 405},
        {"TRACE", "/metrics", "", 405},
        {"POST", "/", "", 405},
        {"BREW", "/metrics", "", 400},  // a method HTTP does not define
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const std::string reply = request(c.method, c.path, c.extra);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        // Every 405 must also name the allowed methods in an Allow header.
        if (c.status == 405) {
            EXPECT_NE(reply.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
        }
    }
    probe.Signal(SIGTERM);
    // The group never received a stream, so the exit code is 2.
    EXPECT_EQ(probe.Wait(), 2);
}

// 200 connections that send nothing, a header of 1 MiB and a stream of bad requests while a
// group is received: the counts stay exact, the page still answers and the threads stay few.
TEST_F(ExporterEndToEnd, HostileClientsNeitherDisturbTheCountsNorHoldThePage) {
    const std::string group = "239.21.2.4:5600";
    Child probe(withListen({"--interface", "lo", "--group", group, "--quiet"}));
    ASSERT_TRUE(allJoinedOnPage({group})) << probe.Stderr();
    // Threads are counted before the clients connect, so the later check shows that the
    // connections added no threads.
    const int threadsBefore = threadsOf(probe.Pid());

    tsgen::Stats sent;
    std::vector<int> idle;
    {
        std::jthread sender([&] { sent = Send(group, Packets(60000)); });  // about 4.3 s
        const auto connecting = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            // Each of these connections sends nothing and stays open until the final scrape.
            const int fd = ConnectIdle(kPort);
            if (fd >= 0) idle.push_back(fd);
        }
        EXPECT_EQ(idle.size(), 200u);
        // None had to try again a second later: the listener keeps room for a burst.
        EXPECT_LT(std::chrono::steady_clock::now() - connecting, 900ms);
        // A 1 MiB header line must be refused with some 4xx status; only the class of the status
        // is checked.
        const std::string big = RawExchange(
            kPort, "GET /metrics HTTP/1.1\r\nHost: probe\r\nX-Big: " + std::string(1 << 20, 'a') +
                       "\r\n\r\n");
        EXPECT_EQ(statusOf(big) / 100, 4) << big.substr(0, 80);
        // 50 more bad requests, each a complete exchange, while packets keep arriving.
        for (int i = 0; i < 25; ++i) {
            RawExchange(kPort, "GET /nothing/" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
            RawExchange(kPort, "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
        }
        const auto asked = std::chrono::steady_clock::now();
        const Reply page = Request(kPort, "GET", "/metrics", 5s);
        EXPECT_EQ(page.status, 200);
        // The page must answer within 2 s while 200 idle connections are held open.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        EXPECT_LE(threadsOf(probe.Pid()), threadsBefore);
    }
    std::this_thread::sleep_for(300ms);
    const Series s = ParseSeries(Request(kPort, "GET", "/metrics").body);
    // The idle sockets are closed only after the final scrape, so they were open for the whole
    // stream.
    for (const int fd : idle) close(fd);
    // An exact packet count with no errors and no drops shows that reception was not disturbed by
    // the clients.
    EXPECT_EQ(Value(s, "iptv_packets_total", group), sent.countedPackets);
    EXPECT_EQ(Value(s, "iptv_continuity_errors_total", group), 0);
    EXPECT_EQ(Value(s, "iptv_kernel_drops_total", group), 0);
    probe.Signal(SIGTERM);
    // The group was analysed without faults, so the exit code is 0.
    EXPECT_EQ(probe.Wait(), 0) << probe.Stderr();
    EXPECT_TRUE(probe.StdoutLines().empty());  // --quiet
}

// A PAT change re-creates the video stream, whose own count starts again: the counter on the
// page never goes back and ends with every video packet of both programmes.
TEST_F(ExporterEndToEnd, PatChangeNeverSetsTheVideoCountersBack) {
    const std::string group = "239.21.2.5:5600";
    Child probe(withListen(JsonArgs({group})));
    ASSERT_TRUE(allJoinedOnPage({group})) << probe.Stderr();

    tsgen::Config cfg = Packets(30000);
    // The PAT changes at packet 15000 of the 30000, switching to the programme described in
    // cfg.changed.
    cfg.faults.changePat = 15000;
    tsgen::Stats sent;
    std::atomic<bool> done{false};
    std::vector<double> seen;
    {
        std::jthread sender([&] {
            sent = Send(group, cfg, 10);  // about 4.3 s
            done.store(true);
        });
        while (!done.load()) {
            const Series s = ParseSeries(Request(kPort, "GET", "/metrics").body);
            // Each scrape adds the video counter to seen. A sorted list means the counter never
            // went down.
            if (auto v = Value(s, "iptv_video_packets_total", group)) seen.push_back(*v);
            std::this_thread::sleep_for(50ms);
        }
    }
    std::this_thread::sleep_for(300ms);
    const Series s = ParseSeries(Request(kPort, "GET", "/metrics").body);
    probe.Signal(SIGINT);
    ASSERT_EQ(probe.Wait(), 0) << probe.Stderr();

    // More than 20 scrapes at 50 ms apart make sure the counter was watched across the change.
    ASSERT_GT(seen.size(), 20u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The page counts the video packets of both programmes. The final record's video_packets
    // covers only the new video PID, so it is smaller.
    EXPECT_EQ(Value(s, "iptv_video_packets_total", group), sent.videoCounted);
    const auto finals = Finals(probe);
    const auto& r = finals.at(group);
    EXPECT_EQ(r["video_pid"], cfg.changed.videoPid);
    EXPECT_EQ(r["video_packets"], sent.pidPackets[cfg.changed.videoPid]);
    EXPECT_LT(r["video_packets"].get<double>(), sent.videoCounted);
}

// An address the probe cannot take ends it with exit code 3 and the reason, before any record;
// the probe that holds the port goes on serving.
TEST_F(ExporterEndToEnd, AnAddressThatCannotBeTakenExitsThree) {
    Child holder(withListen({"--interface", "lo", "--group", "239.21.2.6:5600"}));
    ASSERT_TRUE(allJoinedOnPage({"239.21.2.6:5600"})) << holder.Stderr();
    struct Case {
        std::string listen, message;
    };
    const Case cases[] = {
        {kListen, "cannot listen on 127.0.0.1:9464: Address already in use\n"},
        {"192.0.2.1:9464", "cannot listen on 192.0.2.1:9464: Cannot assign requested address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        Child probe(withListen({"--interface", "lo", "--group", "239.21.2.7:5600"}, c.listen));
        // Exit 3 within 5 s, with only the reason on standard error and no record on standard
        // output.
        EXPECT_EQ(probe.Wait(5s), 3);
        EXPECT_EQ(probe.Stderr(), c.message);
        EXPECT_TRUE(probe.StdoutLines().empty());
    }
    // The holder still serves after both attempts.
    EXPECT_EQ(Request(kPort, "GET", "/metrics").status, 200);
}

TEST_F(ExporterEndToEnd, NothingIsServedWithoutListen) {
    {
        Child probe(JsonArgs({"239.21.2.8:5600"}));
        // AllJoined on the output shows that the probe is running. Without --listen no socket
        // listens in the namespace; with --listen exactly one does.
        ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 1); }));
        EXPECT_EQ(listeningSockets(), 0);
    }
    Child probe(withListen(JsonArgs({"239.21.2.8:5600"})));
    ASSERT_TRUE(allJoinedOnPage({"239.21.2.8:5600"}));
    EXPECT_EQ(listeningSockets(), 1);
}

}  // namespace
