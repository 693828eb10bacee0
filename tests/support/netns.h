#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace testsupport {

// Call first in main(), before any thread exists: moves the process into a new network
// namespace (root only), brings `lo` up with multicast on and routes 239.0.0.0/8 to it.
// Returns "" on success, otherwise the reason it could not.
std::string EnterPrivateNetns();

// "" when the process is inside the private namespace, else the reason it is not.
const std::string& NetnsUnavailableReason();

// Runs a shell command (e.g. "ip link add v0 type veth peer name v1") inside the namespace;
// true on exit status 0.
bool Run(const std::string& command);

// True when the environment variable CI is "true": tests that need the namespace must run.
bool InCI();

}  // namespace testsupport

// Skips the test when the private namespace is missing, but fails it under CI=true. Both end
// the test, also from a fixture's SetUp, so no body runs outside the namespace.
#define REQUIRE_PRIVATE_NETNS()                                                               \
    do {                                                                                      \
        const std::string& netnsReason_ = ::testsupport::NetnsUnavailableReason();            \
        if (!netnsReason_.empty()) {                                                          \
            if (::testsupport::InCI()) {                                                      \
                GTEST_FAIL() << "CI=true but no private network namespace: " << netnsReason_; \
            }                                                                                 \
            GTEST_SKIP() << "needs root for a private network namespace: " << netnsReason_;   \
        }                                                                                     \
    } while (0)
