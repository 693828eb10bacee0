#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "stream/iptv_stream.h"

namespace streamtest {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` passes; true when it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A stream object whose Run goes on in a task of its own, as the window runs it.
class RunningStream {
  public:
    // Initialises the stream for the group on lo, lets `setUp` change its settings, and starts
    // Run.
    explicit RunningStream(const std::string& group, const std::string& ifName = "lo",
                           const std::function<void(stream::IptvStream&)>& setUp = {}) {
        const auto err = stream.Init(ifName, group);
        EXPECT_FALSE(err) << err.Message();
        if (setUp) setUp(stream);
        task = std::jthread([this] { runResult = stream.Run(stop.get_token()); });
    }
    ~RunningStream() { Stop(); }

    // Cancels the test's token and waits for Run to return.
    void Stop() {
        stop.request_stop();
        if (task.joinable()) task.join();
    }
    bool WaitStatus(std::uint8_t status, std::chrono::milliseconds limit = 3000ms) {
        return WaitFor([&] { return stream.Status() == status; }, limit);
    }

    stream::IptvStream stream;
    std::stop_source stop;
    iptv::Error runResult;
    std::jthread task;
};

}  // namespace streamtest
