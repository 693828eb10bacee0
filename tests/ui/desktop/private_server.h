#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace uitest {

// A server of the test process's own, started in the background, which says where it listens
// in the first line it writes; the environment variable that clients read is pointed there.
// Start it before anything connects. The server ends with this object, or with the process if
// that dies first.
class PrivateServer {
  public:
    // Runs `argv`, waits a few seconds at most for its first line and sets `variable` to
    // `prefix` followed by that line.
    PrivateServer(const std::vector<std::string>& argv, const char* variable,
                  const std::string& prefix);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // "" once the server runs, else why it does not.
    const std::string& Error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string error_;
};

// The tests' own session bus (dbus-daemon, no service activation): DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus : public PrivateServer {
  public:
    PrivateSessionBus();
};

// The tests' own X server (Xvfb, one 1280 x 800 screen of 24 bits): DISPLAY.
class PrivateXServer : public PrivateServer {
  public:
    PrivateXServer();
};

}  // namespace uitest
