#pragma once

#include <signal.h>

#include <chrono>

namespace probe {

// SIGINT and SIGTERM, taken synchronously: the constructor blocks them in the calling thread
// and so in every thread started after it; WaitUntil then receives them. Construct it before
// any other thread exists.
class StopSignals {
  public:
    StopSignals();
    // Waits until `deadline`; true when SIGINT or SIGTERM arrived first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    sigset_t set_;
};

}  // namespace probe
