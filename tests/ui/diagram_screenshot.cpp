// Screenshot of the diagram window during a real test: run as root under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/dev/tests/ui/diagram_screenshot docs/diagram.png
// The generator sends through lo inside a private network namespace, with a few lost video
// packets so that the error series shows.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <mutex>
#include <thread>

#include "screenshot_support.h"
#include "stream/iptv_stream.h"
#include "tsgen/sender.h"
#include "uidigramstream/diagram_window.h"

int main(int argc, char** argv) {
    if (const int code = uitest::PrepareScreenshot(argc, argv); code != 0) return code;
    QApplication app(argc, argv);
    constexpr const char* kGroup = "239.10.20.31:5604";
    constexpr double kMbits = 5;
    constexpr int kSeconds = 40;

    stream::IptvStream tv;
    if (const auto err = tv.Init("lo", kGroup)) {
        std::cerr << err.Message() << "\n";
        return 1;
    }
    std::jthread engine([&tv](std::stop_token t) { tv.Run(std::move(t)); });
    std::jthread sender([](std::stop_token t) {
        tsgen::Config cfg;
        for (std::uint64_t at = 20000; at < 200000; at += 30000) {
            cfg.faults.dropVideo.push_back({.first = at, .count = 1605});
        }
        tsgen::Generator gen(cfg);
        tsgen::SendOptions opt;
        opt.group = kGroup;
        opt.mbits = kMbits;
        opt.duration = std::chrono::seconds(kSeconds + 10);
        tsgen::Send(gen, opt, std::move(t));
    });

    // The peak as the results updater keeps it.
    std::mutex peakMu;
    double peak = 0;
    uidigramstream::DiagramWindow diagram({&tv, [] { return true; },
                                           [&] {
                                               const auto list = tv.ExStatTotal.Load();
                                               const auto total = list ? list->First() : nullptr;
                                               std::lock_guard lock(peakMu);
                                               if (total)
                                                   peak = std::max(peak,
                                                                   total->GetCurBitrate().second);
                                               return peak;
                                           }});
    diagram.CreateDiagramWindow();
    // The chart's own size, as when the user enlarges the window: every label readable.
    diagram.Window()->resize(1024, 400);
    QTest::qWait(kSeconds * 1000);
    if (tv.Status() != stream::kStatusAnalysing) {
        std::cerr << "the stream was not analysed: status " << int(tv.Status()) << "\n";
        return 1;
    }
    return uitest::SaveWindowShot(diagram.Window(), argv[1]) ? 0 : 1;
}
