#include <gtest/gtest.h>

#include <QApplication>
#include <iostream>

#include "desktop/private_server.h"
#include "netns.h"

// One QApplication on the offscreen platform for every test of the binary. The private network
// namespace is entered first, before Qt or gtest start any thread; tests that send or receive
// check it with REQUIRE_PRIVATE_NETNS(). The session bus is a private one, so that the looks do
// not depend on the desktop of whoever runs the tests.
int main(int argc, char** argv) {
    if (const std::string why = testsupport::EnterPrivateNetns(); !why.empty()) {
        std::cerr << "private network namespace unavailable: " << why << "\n";
    }
    const uitest::PrivateSessionBus bus;
    if (!bus.Error().empty()) {
        std::cerr << "private session bus: " << bus.Error() << "\n";
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
