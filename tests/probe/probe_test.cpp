// iptvprobe end to end: the real program as a child process inside a private network
// namespace, fed through lo by our generator.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "child.h"
#include "netns.h"
#include "probe_run.h"
#include "record_keys.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"

extern char** environ;

namespace {

using namespace probetest;
using json = nlohmann::ordered_json;

std::vector<std::string> keysOf(const json& j) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

class ProbeEndToEnd : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
};

// A clean stream, then SIGINT: every record holds exactly the keys, the counts are the sent ones.
TEST_F(ProbeEndToEnd, CleanGroupCountsWhatWasSentAndExitsZero) {
    Child probe(JsonArgs({"239.21.0.1:5600"}));
    ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 1); }));
    const auto sent = Send("239.21.0.1:5600", Packets(14000));
    std::this_thread::sleep_for(200ms);
    probe.Signal(SIGINT);
    ASSERT_EQ(probe.Wait(), 0) << probe.Stderr();

    const auto lines = JsonLines(probe.StdoutLines());
    ASSERT_FALSE(lines.empty());
    for (const auto& j : lines) {
        if (j["type"] == "sample") {
            EXPECT_EQ(keysOf(j), kSampleKeys) << j.dump();
        }
    }
    const json& f = lines.back();
    auto finalKeys = kSampleKeys;
    finalKeys.insert(finalKeys.end(), {"pat", "pmt"});
    EXPECT_EQ(keysOf(f), finalKeys);

    const tsgen::Config cfg;
    EXPECT_EQ(f["type"], "final");
    EXPECT_EQ(f["group"], "239.21.0.1:5600");
    EXPECT_EQ(f["interface"], "lo");
    EXPECT_TRUE(f["elapsed_s"].is_number());
    EXPECT_EQ(f["status"], 4);
    EXPECT_EQ(f["status_name"], "analysing");
    EXPECT_EQ(f["carrier"], true);
    EXPECT_EQ(f["packets"], sent.countedPackets);
    EXPECT_EQ(f["errors"], 0);
    EXPECT_TRUE(f["bitrate_mbps"].is_number());
    EXPECT_EQ(f["video_pid"], cfg.programme.videoPid);
    EXPECT_EQ(f["video_packets"], sent.videoCounted);
    EXPECT_EQ(f["video_errors"], 0);
    EXPECT_TRUE(f["video_bitrate_mbps"].is_number());
    EXPECT_EQ(f["carrier_lost_s"], 0);
    EXPECT_EQ(f["kernel_drops"], 0);
    EXPECT_TRUE(f["last_error"].is_null());
    // Paced and whole: not one TR 101 290 finding, nothing lost, a Delay Factor measured.
    for (const auto& [check, count] : f["tr101290"].items()) EXPECT_EQ(count, 0) << check;
    EXPECT_EQ(f["tr101290"].size(), 10u);
    EXPECT_GT(f["mdi_df_ms"].get<double>(), 0);
    EXPECT_GE(f["mdi_df_max_ms"].get<double>(), f["mdi_df_ms"].get<double>());
    EXPECT_EQ(f["mdi_mlr"], 0);
    ASSERT_TRUE(f["pat"].is_string());
    ASSERT_TRUE(f["pmt"].is_string());
    EXPECT_NE(f["pat"].get<std::string>().find("PID: 0100"), std::string::npos) << f["pat"];
    EXPECT_NE(f["pmt"].get<std::string>().find("ElemPID: x0101"), std::string::npos) << f["pmt"];
}

// Dropped video packets, text format, SIGTERM: the exact missing count and exit code 1.
TEST_F(ProbeEndToEnd, DroppedPacketsCountExactlyAndExitOne) {
    Child probe({"--interface", "lo", "--group", "239.21.0.2:5600", "--interval", "0.1"});
    ASSERT_TRUE(probe.WaitForOutput([](const auto& lines) {
        return !lines.empty() && lines.back().find(" joined ") != std::string::npos;
    }));
    const auto sent = Send("239.21.0.2:5600", Packets(14000, {{1000, 3}, {3000, 5}}));
    ASSERT_EQ(sent.videoDropped, 8u);
    std::this_thread::sleep_for(200ms);
    probe.Signal(SIGTERM);
    ASSERT_EQ(probe.Wait(), 1) << probe.Stderr();

    const auto lines = probe.StdoutLines();
    const auto final = std::find_if(lines.begin(), lines.end(),
                                    [](const auto& l) { return l.starts_with("final "); });
    ASSERT_NE(final, lines.end());
    const std::string expect =
        "analysing carrier=yes packets=" + std::to_string(sent.countedPackets) + " errors=8 ";
    EXPECT_NE(final->find(expect), std::string::npos) << *final;
    EXPECT_NE(
        final->find("video=0x0101 packets=" + std::to_string(sent.videoCounted) + " errors=8 "),
        std::string::npos)
        << *final;
    EXPECT_NE(final->find("carrier_lost=0s kernel_drops=0"), std::string::npos) << *final;
    // The tables follow the final line.
    ASSERT_GE(lines.end() - final, 3);
    EXPECT_EQ(*(final + 1), "  PAT:");
}

// Nobody sends: the probe ends by itself after --duration, the group still "joined", exit 2.
TEST_F(ProbeEndToEnd, SilentGroupNeverAnalysedExitsTwo) {
    auto args = JsonArgs({"239.21.0.3:5600"});
    args.insert(args.end(), {"--duration", "1"});
    Child probe(args);
    ASSERT_EQ(probe.Wait(5s), 2) << probe.Stderr();
    const auto f = Finals(probe);
    ASSERT_EQ(f.size(), 1u);
    const json& r = f.at("239.21.0.3:5600");
    EXPECT_EQ(r["status"], 2);
    EXPECT_EQ(r["status_name"], "joined");
    EXPECT_EQ(r["packets"], 0);
    EXPECT_TRUE(r["video_pid"].is_null());
    EXPECT_TRUE(r["pat"].is_null());
    EXPECT_TRUE(r["pmt"].is_null());
}

// Three groups on one port with different traffic, sent at the same time: each is counted
// apart, one group's drops make the exit code 1, and SIGTERM ends all at once.
TEST_F(ProbeEndToEnd, GroupsOnOnePortAreCountedApart) {
    const std::vector<std::string> groups = {"239.21.0.4:5700", "239.21.0.5:5700",
                                             "239.21.0.6:5700"};
    Child probe(JsonArgs(groups));
    ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 3); }));
    const std::vector<tsgen::Config> configs = {Packets(3000), Packets(7000, {{2000, 4}}),
                                                Packets(11000)};
    std::vector<tsgen::Stats> sent(3);
    {
        std::vector<std::jthread> senders;
        for (std::size_t i = 0; i < 3; ++i) {
            senders.emplace_back([&, i] { sent[i] = Send(groups[i], configs[i]); });
        }
    }
    std::this_thread::sleep_for(200ms);
    probe.Signal(SIGTERM);
    const auto stopAt = std::chrono::steady_clock::now();
    ASSERT_EQ(probe.Wait(), 1) << probe.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);

    const auto f = Finals(probe);
    ASSERT_EQ(f.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(groups[i]);
        const json& r = f.at(groups[i]);
        EXPECT_EQ(r["status_name"], "analysing");
        EXPECT_EQ(r["packets"], sent[i].countedPackets);
        EXPECT_EQ(r["video_packets"], sent[i].videoCounted);
        EXPECT_EQ(r["errors"], sent[i].videoDropped);
        EXPECT_EQ(r["video_errors"], sent[i].videoDropped);
    }
    EXPECT_EQ(sent[1].videoDropped, 4u);
}

// Bad settings end before any record with exit code 3 and the check's message on stderr.
TEST_F(ProbeEndToEnd, FailedChecksExitThreeWithTheMessage) {
    ASSERT_TRUE(testsupport::Run("ip link add pdown0 type veth peer name pdown1"));
    ASSERT_TRUE(testsupport::Run("ip link add pnoip0 type veth peer name pnoip1"));
    ASSERT_TRUE(testsupport::Run("ip link set pnoip0 up"));
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole of stderr, line feed included
    };
    const std::string group = "239.21.0.9:5600";
    const std::vector<Case> cases = {
        {{"--group", group}, "Не указан сетевой интерфейс\n"},
        {{"--interface", "", "--group", group}, "Не указан сетевой интерфейс\n"},
        {{"--interface", "nosuch0", "--group", group}, "Сетевой интерфейс не найден: nosuch0\n"},
        {{"--interface", "pdown0", "--group", group}, "Сетевой интерфейс не подключен\n"},
        {{"--interface", "pnoip0", "--group", group}, "Сетевой интерфейс не имеет IPv4 адреса\n"},
        {{"--interface", "lo", "--group", "239.21.0.9:80"}, "invild multicast group port\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string err;
        EXPECT_EQ(RunProbe(c.args, &err), 3);
        EXPECT_EQ(err, c.message);
    }
    testsupport::Run("ip link del pdown0");
    testsupport::Run("ip link del pnoip0");
}

// Arguments the probe refuses: exit code 3 at once, a message naming what was wrong, no records.
TEST(ProbeArguments, BadArgumentsExitThreeNamingTheValue) {
    const std::vector<std::string> base = {"--interface", "lo"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    const auto withGroup = [&](std::vector<std::string> more) {
        more.insert(more.begin(), {"--group", "239.21.1.1:5600"});
        return with(std::move(more));
    };
    std::vector<std::string> tooMany = base;
    for (int i = 0; i < 65; ++i) tooMany.insert(tooMany.end(), {"--group", "239.21.1.1:5600"});
    struct Case {
        std::vector<std::string> args;
        std::string says;  // a part of stderr
    };
    std::vector<Case> cases = {
        {base, "--group"},
        {withGroup({"--format", "xml"}), "--format"},
        {withGroup({"--bogus"}), "--bogus"},
        {tooMany, "64"},
        {withGroup({"--config", "/nonexistent/probe.conf"}), "/nonexistent/probe.conf"},
    };
    // Seconds that would overflow the clock, spin without end, or are no number at all.
    for (const char* option : {"--interval", "--pid-timeout"}) {
        for (const char* v : {"0", "0.09", "1e-6", "1e-300", "-1", "1e300", "315576001", "nan",
                              "inf", "-inf", "", "x"}) {
            cases.push_back({withGroup({option, v}), option});
        }
    }
    for (const char* v :
         {"0", "-1", "1e300", "9.3e9", "315576001", "nan", "inf", "1e400", "", "10y"}) {
        cases.push_back({withGroup({"--duration", v}), "--duration"});
    }
    // A source is a unicast IPv4 host address.
    for (const char* v : {"0.0.0.0", "0.1.2.3", "224.0.0.1", "239.1.1.1", "240.0.0.1",
                          "255.255.255.255", "localhost", "10.1.1", "010.1.1.1", ""}) {
        cases.push_back({withGroup({"--source", v}), std::string("--source: \"") + v + '"'});
    }
    // The exporter's address is numeric and explicit, its port above 0; a group it would
    // publish twice is refused.
    for (const char* v : {"", "9464", ":9464", "localhost:9464", "127.0.0.1", "127.0.0.1:",
                          "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:http", "127.1:9464",
                          "[127.0.0.1]:9464", "::1:9464", "[::1]9464", "[nonsense]:9464"}) {
        cases.push_back({withGroup({"--listen", v}), "--listen"});
    }
    cases.push_back({withGroup({"--group", "239.21.1.1:5600", "--listen", "127.0.0.1:9464"}),
                     "239.21.1.1:5600 given twice"});
    // A group is a dotted-quad IPv4 multicast address and a decimal port up to 65535, with a
    // source if any.
    for (const char* g : {"10.1.2.3:5500",
                          "127.0.0.1:5500",
                          "255.255.255.255:5500",
                          "223.255.255.255:5500",
                          "240.0.0.0:5500",
                          "localhost:5500",
                          "127.0.0.1",
                          "localhost",
                          "239.1:5500",
                          "239.1.1:5500",
                          "239.1.1.1.1:5500",
                          "0xef.1.1.1:5500",
                          "239.001.1.1:5500",
                          "239.1.1.1",
                          "239.1.1.1:",
                          "239.1.1.1:65536",
                          "239.1.1.1:70000",
                          "239.1.1.1:99999999999",
                          "239.1.1.1:-1",
                          "239.1.1.1:+5500",
                          "239.1.1.1: 5500",
                          "239.1.1.1:5500x",
                          "239.1.1.1:domain",
                          " 239.1.1.1:5500",
                          "[ff05::1]:5600",
                          "[::ffff:239.1.1.1]:5500",
                          "0.0.0.0@239.1.1.1:5500",
                          "239.1.1.2@239.1.1.1:5500",
                          "255.255.255.255@239.1.1.1:5500",
                          "@239.1.1.1:5500",
                          "10.1.1.1@@239.1.1.1:5500",
                          "10.1.1.1@239.1.1.1",
                          ""}) {
        cases.push_back({with({"--group", "239.21.1.1:5600", "--group", g}),
                         std::string("Ошибка в адресе мультикаст группы: \"") + g + '"'});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Child probe(c.args);
        EXPECT_EQ(probe.Wait(5s), 3);
        EXPECT_NE(probe.Stderr().find(c.says), std::string::npos) << probe.Stderr();
        EXPECT_TRUE(probe.StdoutLines().empty());
    }
}

// Two senders to one group and port from two source addresses on lo. Groups received from one
// source count that sender's stream exactly, --source or the group's own source deciding which;
// a group received from any source gets both streams, and its continuity check says so.
TEST_F(ProbeEndToEnd, SourceSpecificGroupsCountTheirSenderOnly) {
    const std::string group = "239.21.0.13:5900";
    Child specific({"--interface", "lo", "--format", "json", "--interval", "0.1", "--source",
                    "127.0.0.2", "--group", group, "--group", "127.0.0.3@" + group});
    Child any(JsonArgs({group}));
    ASSERT_TRUE(specific.WaitForOutput([](const auto& l) { return AllJoined(l, 2); }));
    ASSERT_TRUE(any.WaitForOutput([](const auto& l) { return AllJoined(l, 1); }));
    tsgen::Stats fromSecond, fromThird;
    {
        std::jthread second([&] { fromSecond = Send(group, Packets(7000), 20, "127.0.0.2"); });
        std::jthread third([&] { fromThird = Send(group, Packets(11000), 20, "127.0.0.3"); });
    }
    std::this_thread::sleep_for(200ms);
    specific.Signal(SIGINT);
    any.Signal(SIGINT);
    ASSERT_EQ(specific.Wait(), 0) << specific.Stderr();
    ASSERT_EQ(any.Wait(), 1) << any.Stderr();

    const auto bySource = Finals(specific);
    ASSERT_EQ(bySource.size(), 2u);
    const std::pair<std::string, const tsgen::Stats*> expected[] = {
        {"127.0.0.2@" + group, &fromSecond}, {"127.0.0.3@" + group, &fromThird}};
    for (const auto& [text, sent] : expected) {
        SCOPED_TRACE(text);
        const json& r = bySource.at(text);
        EXPECT_EQ(r["packets"], sent->countedPackets);
        EXPECT_EQ(r["video_packets"], sent->videoCounted);
        EXPECT_EQ(r["errors"], 0);
    }
    const json both = Finals(any).at(group);
    EXPECT_EQ(both["packets"], fromSecond.countedPackets + fromThird.countedPackets);
    EXPECT_GT(both["errors"], 0);
}

// SIGINT, SIGTERM and SIGHUP, in the first moments or during a run, end the probe with a
// final record and an exit code from 0 to 3, never by the signal itself.
TEST_F(ProbeEndToEnd, EveryStopSignalEndsWithAFinalRecord) {
    struct Case {
        int sig;
        bool early;  // as soon as the probe blocked the signals, long before the first sample
    };
    const Case cases[] = {{SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},
                          {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.early ? " early" : " during a run"));
        Child probe({"--interface", "lo", "--group", "239.21.0.10:5600", "--format", "json",
                     "--interval", c.early ? "5" : "0.1"});
        if (c.early) {
            ASSERT_TRUE(probe.WaitBlocked({SIGINT, SIGTERM, SIGHUP}));
        } else {
            ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return !l.empty(); }));
        }
        probe.Signal(c.sig);
        EXPECT_EQ(probe.Wait(5s), 2) << probe.Stderr();  // nothing was sent
        const auto lines = JsonLines(probe.StdoutLines());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["type"], "final");
        if (c.early) {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

// A burst of datagrams of bad length: at most one "HeaderLenError" line per second for the
// group, prefixed with it, and the lines left out are counted, the last count at the end.
TEST_F(ProbeEndToEnd, BadLengthLinesAreLimitedPerGroupAndCounted) {
    const std::string noisy = "239.21.0.11:5800", quiet = "239.21.0.12:5801";
    Child probe(JsonArgs({noisy, quiet}));
    ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 2); }));

    tsgen::Config cfg = Packets(7000);  // 1000 datagrams of 7 packets
    for (std::uint64_t i = 0; i < 1000; ++i) cfg.faults.badLength.push_back({i, 100});
    tsgen::Generator gen(cfg);
    tsgen::SendOptions opt;
    opt.group = noisy;
    opt.mbits = 4;  // about 2.7 s
    const auto sent = tsgen::Send(gen, opt);
    ASSERT_FALSE(sent.error) << sent.error.Message();
    ASSERT_EQ(gen.GetStats().badLengthDatagrams, 1000u);
    std::this_thread::sleep_for(300ms);
    probe.Signal(SIGINT);
    ASSERT_GE(probe.Wait(), 0);
    ASSERT_EQ(Finals(probe).at(noisy)["kernel_drops"], 0);

    std::istringstream err(probe.Stderr());
    std::uint64_t shown = 0, leftOut = 0;
    const std::string linePrefix = noisy + ": ";
    for (std::string line; std::getline(err, line);) {
        ASSERT_TRUE(line.starts_with(linePrefix)) << line;
        const std::string rest = line.substr(linePrefix.size());
        if (rest == "HeaderLenError") {
            ++shown;
        } else {
            std::uint64_t n = 0;
            char tail[64] = {};
            ASSERT_EQ(std::sscanf(rest.c_str(), "%" SCNu64 " %63[^\n]", &n, tail), 2) << line;
            const std::string said = tail;
            EXPECT_TRUE(said == "more diagnostic lines left out" ||
                        said == "more diagnostic line left out")
                << line;
            leftOut += n;
        }
    }
    const double seconds = std::chrono::duration<double>(sent.elapsed).count();
    EXPECT_GE(shown, 2u);
    EXPECT_LE(shown, static_cast<std::uint64_t>(seconds) + 2);
    EXPECT_EQ(shown + leftOut, 1000u);
}

// iptvprobe ... | head -1: the reader goes away after the first record. The probe ends the run
// as on a stop signal, with the exit code of the groups' state, not killed by SIGPIPE.
TEST_F(ProbeEndToEnd, ClosedStandardOutputEndsTheRunWithItsExitCode) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeSignal);  // as a shell would start it
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args = {IPTVPROBE_PATH,     "--interface", "lo", "--group",
                                     "239.21.0.13:5600", "--interval",  "0.1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, IPTVPROBE_PATH, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    ASSERT_EQ(spawned, 0);

    pollfd readable{out[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    char first[256];
    EXPECT_GT(read(out[0], first, sizeof first), 0);
    close(out[0]);

    int status = 0;
    bool ended = false;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !(ended = waitpid(pid, &status, WNOHANG) == pid) &&
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the probe went on writing into a closed pipe";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);  // nothing was sent
}

TEST(ProbeArguments, HelpExplainsEveryOptionWithAnExample) {
    Child probe({"--help"});
    ASSERT_EQ(probe.Wait(), 0);
    std::string help;
    for (const auto& l : probe.StdoutLines()) help += l + "\n";
    for (const char* word :
         {"--interface", "--group", "--source", "--duration", "--interval", "--format", "--listen",
          "--quiet", "Examples:", "iptvprobe --interface"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
