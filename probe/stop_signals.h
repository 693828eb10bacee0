#pragma once

#include <signal.h>

#include <chrono>

namespace probe {

// SIGINT, SIGTERM and SIGHUP, taken synchronously: the constructor blocks them in the calling
// thread and so in every thread started after it; WaitUntil then receives them. Construct it
// first thing in main, so that a stop request during set-up waits for the loop instead of
// killing the process.
class StopSignals {
  public:
    StopSignals();
    // Waits until `deadline`; true when one of the signals arrived or was already pending.
    // A deadline in the past still takes a pending signal.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    sigset_t set_;
};

}  // namespace probe
