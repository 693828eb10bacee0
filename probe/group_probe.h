#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "diag_limiter.h"
#include "group.h"
#include "group_metrics.h"
#include "iptv/error.h"
#include "record.h"
#include "stream/iptv_stream.h"

namespace probe {

// One group under test: its own stream object, the task that runs its receive loop, the limiter
// its diagnostic lines pass through, and the totals behind its video counters.
class GroupProbe {
  public:
    // `pidTimeout`: the time without a packet after which an elementary stream counts a
    // pid_error.
    GroupProbe(std::string ifName, const Group& group, std::chrono::nanoseconds pidTimeout);

    // The engine's checks of the settings; the error text is for the user.
    iptv::Error Init();
    // Starts the receive loop in a task of its own.
    void Start();
    // Asks the receive loop to end; Join waits for it.
    void RequestStop() { task_.request_stop(); }
    void Join();

    // The group's figures now; a final record adds the PAT and PMT texts.
    Record Snapshot(double elapsedS, bool final);
    // The group's metrics now; any thread may ask while the receive loop runs.
    GroupMetrics Metrics();
    DiagLimiter& Diagnostics() { return diag_; }

  private:
    std::string ifName_;
    std::string address_;  // as the engine takes it
    std::string group_;    // as records print it
    bool reachedAnalysis_ = false;
    DiagLimiter diag_;
    VideoTotals videoTotals_;
    stream::IptvStream stream_;
    std::jthread task_;
};

}  // namespace probe
