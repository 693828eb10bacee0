// The probe as Prometheus sees it: a real Prometheus server, started in the test's private
// network namespace, scrapes the probe every second and evaluates the alert rules we ship.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "child.h"
#include "netns.h"
#include "probe_run.h"

extern char** environ;

namespace {

using namespace probetest;
namespace fs = std::filesystem;

// Prometheus with its configuration and storage in a temporary folder, scraping one target
// every second. It is stopped when the object goes, also when a test fails: SIGTERM, then
// SIGKILL after a bound, and the folder is removed.
class PrometheusServer {
  public:
    PrometheusServer(const std::string& target, std::uint16_t port) : port_(port) {
        char dir[] = "/tmp/iptvprobe_prometheus_XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        std::ofstream(dir_ / "prometheus.yml") << "global:\n"
                                                  "  scrape_interval: 1s\n"
                                                  "  scrape_timeout: 1s\n"
                                                  "  evaluation_interval: 1s\n"
                                                  "rule_files: ['"
                                               << IPTVPROBE_RULES
                                               << "']\n"
                                                  "scrape_configs:\n"
                                                  "  - job_name: iptvprobe\n"
                                                  "    static_configs:\n"
                                                  "      - targets: ['"
                                               << target << "']\n";
        std::vector<std::string> args = {
            PROMETHEUS_PATH,
            "--config.file=" + (dir_ / "prometheus.yml").string(),
            "--storage.tsdb.path=" + (dir_ / "data").string(),
            "--web.listen-address=127.0.0.1:" + std::to_string(port),
        };
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = (dir_ / "log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, PROMETHEUS_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~PrometheusServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    bool WaitReady(std::chrono::milliseconds limit) const {
        return pollUntil(limit, [&] {
            auto res = client().Get("/-/ready");
            return res && res->status == 200;
        });
    }

    // The value of the query's first series now, if it has any.
    std::optional<double> Query(const std::string& promql) const {
        auto res = client().Get("/api/v1/query", httplib::Params{{"query", promql}}, {});
        if (!res || res->status != 200) return std::nullopt;
        const auto reply = nlohmann::json::parse(res->body, nullptr, false);
        if (reply.is_discarded() || reply["data"]["result"].empty()) return std::nullopt;
        return std::stod(reply["data"]["result"][0]["value"][1].get<std::string>());
    }

    // Polls until `done` holds; false after `limit`.
    static bool pollUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    std::string Log() const {
        std::ifstream in(dir_ / "log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(2s);
        c.set_read_timeout(2s);
        return c;
    }

    std::uint16_t port_;
    fs::path dir_;
    pid_t pid_ = -1;
};

class ProbeAndPrometheus : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_PRIVATE_NETNS(); }
};

// Prometheus stores what the probe reports: the packets and the injected drops of the group,
// equal to the probe's own record once the stream is over, and the continuity and TR 101 290
// alerts fire.
TEST_F(ProbeAndPrometheus, StoresWhatTheProbeReportsAndAlertsOnDrops) {
    const std::string group = "239.21.3.1:5600";
    auto args = JsonArgs({group});
    args.insert(args.end(), {"--listen", "127.0.0.1:9464"});
    Child probe(args);
    ASSERT_TRUE(probe.WaitForOutput([](const auto& l) { return AllJoined(l, 1); }));
    PrometheusServer prometheus("127.0.0.1:9464", 9090);
    ASSERT_TRUE(prometheus.WaitReady(30s)) << prometheus.Log();
    const std::string series = "{group=\"" + group + "\",interface=\"lo\",job=\"iptvprobe\"}";
    // Scraped at least once before the stream, so that the drops show as an increase.
    ASSERT_TRUE(PrometheusServer::pollUntil(10s, [&] {
        return prometheus.Query("iptv_packets_total" + series) == 0.0;
    })) << prometheus.Log();

    const auto sent = Send(group, Packets(20000, {{1000, 3}, {3000, 5}}), 10);  // about 2.9 s
    ASSERT_EQ(sent.videoDropped, 8u);
    // The probe's own latest record of the group and what Prometheus holds now.
    const auto probeSays = [&](const char* key) {
        const auto lines = JsonLines(probe.StdoutLines());
        return lines.empty() ? -1.0 : lines.back()[key].get<double>();
    };
    std::optional<double> packets, errors;
    EXPECT_TRUE(PrometheusServer::pollUntil(
        10s,
        [&] {
            packets = prometheus.Query("iptv_packets_total" + series);
            errors = prometheus.Query("iptv_continuity_errors_total" + series);
            return packets == probeSays("packets") && errors == probeSays("errors");
        }))
        << "Prometheus " << packets.value_or(-1) << " " << errors.value_or(-1) << ", probe "
        << probeSays("packets") << " " << probeSays("errors");
    EXPECT_EQ(packets, sent.countedPackets);
    EXPECT_EQ(errors, 8);
    // The two gaps are continuity events on the video PID, a first-priority finding.
    for (const char* alert : {"IptvContinuityErrors", "IptvTr101290FirstPriority"}) {
        EXPECT_TRUE(PrometheusServer::pollUntil(
            10s,
            [&] {
                return prometheus.Query("ALERTS{alertname=\"" + std::string(alert) +
                                        "\",alertstate=\"firing\",group=\"" + group + "\"}") == 1.0;
            }))
            << alert << "\n"
            << prometheus.Log();
    }

    probe.Signal(SIGINT);
    EXPECT_EQ(probe.Wait(), 1) << probe.Stderr();
}

}  // namespace
