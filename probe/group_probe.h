#pragma once

#include <string>
#include <thread>

#include "iptv/error.h"
#include "record.h"
#include "stream/iptv_stream.h"

namespace probe {

// One group under test: its own stream object and the task that runs its receive loop.
class GroupProbe {
  public:
    GroupProbe(std::string ifName, std::string group);

    // The engine's checks of the settings; the error text is for the user.
    iptv::Error Init();
    // Starts the receive loop in a task of its own.
    void Start();
    // Asks the receive loop to end; Join waits for it.
    void RequestStop() { task_.request_stop(); }
    void Join();

    // The group's figures now; a final record adds the PAT and PMT texts.
    Record Snapshot(double elapsedS, bool final);

  private:
    std::string ifName_;
    std::string group_;
    bool reachedAnalysis_ = false;
    stream::IptvStream stream_;
    std::jthread task_;
};

}  // namespace probe
