#pragma once

#include <functional>
#include <memory>
#include <string>

#include "listen_address.h"

namespace probe {

// Serves GET and HEAD /metrics over HTTP while the probe runs. A few threads of its own serve
// one request per connection with short time-outs, so that slow or idle clients neither pile up
// nor hold the page back; the analysis never waits for them.
class MetricsServer {
  public:
    // `render` makes the page; the server's threads call it, several at a time.
    explicit MetricsServer(std::function<std::string()> render);
    ~MetricsServer();  // stops
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Takes the address; "" on success, otherwise the message for the user.
    std::string Bind(const ListenAddress& at);
    // Serves in tasks of its own until Stop; returns once connections are being accepted.
    void Start();
    // Stops accepting, lets the requests in progress end and joins every task.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace probe
