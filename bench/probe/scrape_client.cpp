// Scrapes an exporter COUNT times, one scrape every INTERVAL seconds (0: back to back), and
// prints how long the scrapes took at the client. Used by bench/exporter_cpu.sh.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Exit status 2 on a wrong argument count; a COUNT that is not a number reads as 0, so nothing is
// fetched and the report shows 0 scrapes.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT COUNT INTERVAL\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const int count = std::atoi(argv[3]);
    const auto interval = std::chrono::duration<double>(std::atof(argv[4]));
    httplib::Client client(argv[1], std::atoi(argv[2]));
    // An exporter that stops answering is counted as a failure after five seconds instead of
    // blocking the run.
    client.set_read_timeout(std::chrono::seconds(5));
    double totalMs = 0, maxMs = 0;
    std::size_t bytes = 0;
    int failed = 0;
    // The schedule is fixed from the start, not from each scrape's end: with INTERVAL 1 and a 300
    // ms scrape the next still starts 1 s after the first. A scrape that overruns leaves next in
    // the past, and an INTERVAL of 0 never moves it, so sleep_until returns at once.
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::duration_cast<Clock::duration>(interval);
        const auto start = Clock::now();
        const auto res = client.Get("/metrics");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!res || res->status != 200) {
            ++failed;
            continue;
        }
        // The size of the last good page, not a total.
        bytes = res->body.size();
        totalMs += ms;
        maxMs = std::max(maxMs, ms);
    }
    // Average and longest cover good scrapes only; with none the average prints as 0.
    const int ok = count - failed;
    std::printf(
        "scrapes %d (failed %d), page %zu bytes, at the client %.3f ms a scrape "
        "(longest %.3f ms)\n",
        ok, failed, bytes, ok > 0 ? totalMs / ok : 0.0, maxMs);
    return failed == 0 ? 0 : 1;
}
