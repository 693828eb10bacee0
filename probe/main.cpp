// iptvprobe: the stream analysis engine from the command line, for scripts and monitoring.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "checks.h"
#include "exit_code.h"
#include "format.h"
#include "group_probe.h"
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

void printRecords(std::FILE* out, Probes& probes, Clock::time_point start, bool final,
                  probe::Format format, std::vector<probe::Record>* keep = nullptr) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& p : probes) {
        probe::Record r = p->Snapshot(elapsed, final);
        std::fprintf(out, "%s\n", probe::FormatRecord(r, format).c_str());
        if (keep) keep->push_back(std::move(r));
        p->Diagnostics().FlushDue();
    }
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a stop signal from now on waits for the loop below, which ends the run
    // with its final records, instead of killing the process.
    const probe::StopSignals signals;
    const auto parsed = probe::ParseOptions(argc, argv);
    if (const int* code = std::get_if<int>(&parsed)) return *code;
    const auto& opt = std::get<probe::Options>(parsed);

    if (auto msg = probe::CheckInterface(opt.interface); !msg.empty()) return failSetup(msg);
    Probes probes;
    for (const auto& g : opt.groups) {
        probes.push_back(std::make_unique<probe::GroupProbe>(opt.interface, g));
        if (const auto err = probes.back()->Init()) return failSetup(err.Message());
    }

    std::FILE* out = takeRecordOutput();
    for (auto& p : probes) p->Start();

    // Both spans are bounded by the options, so the time points cannot overflow.
    const auto start = Clock::now();
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.interval));
    const auto end = opt.duration ? start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(*opt.duration))
                                  : Clock::time_point::max();
    for (auto tick = start + interval;; tick += interval) {
        const auto wake = std::min(tick, end);
        if (signals.WaitUntil(wake) || wake == end) break;
        printRecords(out, probes, start, false, opt.format);
    }

    // The final figures are taken before the cancel, which would show every group cancelled.
    std::vector<probe::Record> finals;
    printRecords(out, probes, start, true, opt.format, &finals);
    for (auto& p : probes) p->RequestStop();
    for (auto& p : probes) p->Join();
    for (auto& p : probes) p->Diagnostics().Flush();
    return probe::Verdict(finals);
}
