#include <gtest/gtest.h>

#include <QApplication>
#include <iostream>

#include "netns.h"

// One QApplication on the offscreen platform for every test of the binary. The private network
// namespace is entered first, before Qt or gtest start any thread; tests that send or receive
// check it with REQUIRE_PRIVATE_NETNS().
int main(int argc, char** argv) {
    if (const std::string why = testsupport::EnterPrivateNetns(); !why.empty()) {
        std::cerr << "private network namespace unavailable: " << why << "\n";
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
