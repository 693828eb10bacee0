#include <gtest/gtest.h>

#include <iostream>

#include "netns.h"

// The namespace is entered before gtest (or anything else) can start a thread, because
// unshare() moves only the calling thread.
int main(int argc, char** argv) {
    if (const std::string why = testsupport::EnterPrivateNetns(); !why.empty()) {
        std::cerr << "private network namespace unavailable: " << why << "\n";
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
