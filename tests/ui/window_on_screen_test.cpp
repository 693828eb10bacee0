// The main window as a person sees it: drawn by a real X server of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <iostream>

#include "desktop/private_server.h"
#include "ui/app_window.h"

namespace {

TEST(WindowOnScreen, LightLookIsOneOpaqueGrey) {
    auto app = ui::NewAppWin();
    app->Build(*qApp);
    QMainWindow* win = app->MainWindow();
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));

    // The menu bar, right of its one menu, and the window's own background just under it.
    const QPoint inMenuBar(win->menuBar()->width() - 5, win->menuBar()->height() / 2);
    const QPoint underMenuBar = win->centralWidget()->mapTo(win, QPoint(2, 2));
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shot = win->screen()->grabWindow(win->winId()).toImage();
            return shot.pixelColor(inMenuBar) != Qt::black;
        },
        5000))
        << "the window was never painted";
    EXPECT_EQ(shot.pixelColor(inMenuBar).name().toStdString(), "#f8f8f8");
    EXPECT_EQ(shot.pixelColor(underMenuBar).name().toStdString(), "#f8f8f8");

    win->close();
    app->Exit();
}

}  // namespace

// The X server and the session bus are the test's own, so that what is drawn does not depend
// on the desktop of whoever runs the test.
int main(int argc, char** argv) {
    const uitest::PrivateSessionBus bus;
    const uitest::PrivateXServer display;
    for (const std::string& why : {bus.Error(), display.Error()}) {
        if (!why.empty()) {
            std::cerr << why << "\n";
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
