// Screenshot of the main window in the middle of a running test: run as root under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/dev/tests/ui/window_screenshot
//   docs/main-window.png
// Our sender streams through lo inside a private network namespace, losing a few video packets
// so that the error counts are not all zero.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "screenshot_support.h"
#include "tsgen/sender.h"
#include "ui/app_window.h"

int main(int argc, char** argv) {
    if (const int code = uitest::PrepareScreenshot(argc, argv); code != 0) return code;
    QApplication qapp(argc, argv);
    constexpr const char* kGroup = "239.10.20.32:5500";
    constexpr int kSeconds = 7;

    auto app = ui::NewAppWin();
    app->Build(qapp);
    QMainWindow* win = app->MainWindow();
    win->show();
    if (!QTest::qWaitForWindowExposed(win)) return 1;
    auto* iface = win->findChild<QComboBox*>("listEthCard");
    iface->setCurrentIndex(iface->findText("lo"));
    win->findChild<QLineEdit*>("entryMcastGroup")->setText(kGroup);
    QTest::mouseClick(win->findChild<QPushButton*>("runButton"), Qt::LeftButton);
    QTest::qWait(300);

    std::jthread sender([](std::stop_token t) {
        tsgen::Config cfg;
        cfg.pcrMbits = 4.5;
        for (std::uint64_t at = 3000; at < 30000; at += 7000) {
            cfg.faults.dropVideo.push_back({.first = at, .count = 3});
        }
        tsgen::Generator gen(cfg);
        tsgen::SendOptions opt;
        opt.group = kGroup;
        opt.mbits = cfg.pcrMbits;
        opt.duration = std::chrono::seconds(kSeconds + 5);
        tsgen::Send(gen, opt, std::move(t));
    });
    QTest::qWait(kSeconds * 1000);

    const bool saved = uitest::SaveWindowShot(win, argv[1]);
    win->close();
    app->Exit();
    return saved ? 0 : 1;
}
