#pragma once

#include <atomic>
#include <mutex>
#include <stop_token>

#include "uistats/wait_group.h"

namespace uistats {

// What the GUI thread, the engine task and the updater task share about the current test.
struct TestState {
    std::atomic<bool> testStart{false};      // started and its stop not yet completed
    std::atomic<bool> testIsRun{false};      // the engine task is running
    std::atomic<bool> signalToStop{false};   // Stop pressed, stop not yet completed
    std::atomic<bool> testFirts{false};      // the tables of this test are not yet shown
    std::atomic<bool> signalCarrier{false};  // the square shows the carrier as present

    // Token of the current test. Replaced and cancelled on the GUI thread only; the tasks
    // get copies of its token when they start.
    std::stop_source ctx;
    WaitGroup goWait;  // the current test's updater and engine tasks

    // Highest whole-stream bitrate shown in the current test, in Mbit/s; the diagram's scale.
    double PeakBitrate() {
        std::lock_guard lock(diagMu);
        return diagMaxBitRate;
    }

    std::mutex diagMu;
    double diagMaxBitRate = 0;  // guarded by diagMu
};

}  // namespace uistats
