// iptvprobe: the stream analysis engine from the command line, for scripts and monitoring.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "checks.h"
#include "exit_code.h"
#include "format.h"
#include "group_probe.h"
#include "metrics.h"
#include "metrics_server.h"
#include "options.h"
#include "stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;
using Probes = std::vector<std::unique_ptr<probe::GroupProbe>>;

int failSetup(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return probe::kExitBadSetup;
}

// The engine writes a few diagnostic lines to standard output; they go to standard error from
// here on, so that standard output carries only records (JSON Lines stay parseable).
std::FILE* takeRecordOutput() {
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    std::FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) return stdout;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

std::vector<probe::Record> takeRecords(Probes& probes, Clock::time_point start, bool final) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<probe::Record> records;
    for (auto& p : probes) {
        records.push_back(p->Snapshot(elapsed, final));
        p->Diagnostics().FlushDue();
    }
    return records;
}

// False when standard output failed, as it does once its reader has gone away.
bool printRecords(std::FILE* out, const std::vector<probe::Record>& records, probe::Format format) {
    for (const auto& r : records) std::fprintf(out, "%s\n", probe::FormatRecord(r, format).c_str());
    return std::fflush(out) == 0 && !std::ferror(out);
}

std::string metricsPage(Probes& probes) {
    std::vector<probe::GroupMetrics> groups;
    groups.reserve(probes.size());
    for (auto& p : probes) groups.push_back(p->Metrics());
    return probe::RenderMetrics(groups);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a stop signal from now on waits for the loop below, which ends the run
    // with its final records, instead of killing the process.
    const probe::StopSignals signals;
    // A reader that goes away (iptvprobe ... | head -1) or an HTTP client that hangs up must
    // not kill the process either: the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    const auto parsed = probe::ParseOptions(argc, argv);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const auto& opt = std::get<probe::Options>(parsed);

    if (auto msg = probe::CheckInterface(opt.interface); !msg.empty()) return failSetup(msg);
    Probes probes;
    // Bounded by the options like the interval, so the count of nanoseconds cannot overflow.
    const auto pidTimeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(opt.pidTimeout));
    for (const auto& g : opt.groups) {
        probes.push_back(std::make_unique<probe::GroupProbe>(opt.interface, g, pidTimeout));
        if (const auto err = probes.back()->Init()) return failSetup(err.Message());
    }
    // The port is taken before any task starts: a port in use ends the probe at once.
    std::optional<probe::MetricsServer> exporter;
    if (opt.listen) {
        exporter.emplace([&probes] { return metricsPage(probes); });
        if (auto msg = exporter->Bind(*opt.listen); !msg.empty()) return failSetup(msg);
    }

    std::FILE* out = takeRecordOutput();
    if (exporter) exporter->Start();
    for (auto& p : probes) p->Start();

    // Both spans are bounded by the options, so the time points cannot overflow.
    const auto start = Clock::now();
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.interval));
    const auto end = opt.duration ? start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(*opt.duration))
                                  : Clock::time_point::max();
    // A closed standard output ends the run as a stop signal does.
    bool outputOpen = true;
    for (auto tick = start + interval;; tick += interval) {
        const auto wake = std::min(tick, end);
        if (signals.WaitUntil(wake) || wake == end) break;
        const auto records = takeRecords(probes, start, false);
        if (!opt.quiet && !printRecords(out, records, opt.format)) {
            outputOpen = false;
            break;
        }
    }

    // The final figures are taken before the cancel, which would show every group cancelled.
    const auto finals = takeRecords(probes, start, true);
    if (!opt.quiet && outputOpen) printRecords(out, finals, opt.format);
    if (exporter) exporter->Stop();
    for (auto& p : probes) p->RequestStop();
    for (auto& p : probes) p->Join();
    for (auto& p : probes) p->Diagnostics().Flush();
    return probe::Verdict(finals);
}
