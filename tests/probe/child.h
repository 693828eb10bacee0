#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace probetest {

using namespace std::chrono_literals;

// The probe program running as a child process; standard output and error go to files that
// the test reads while it runs and after it ended.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args);
    ~Child();  // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Signal(int sig) const;
    pid_t Pid() const { return pid_; }
    // Polls the child's signal mask until every signal of `sigs` is blocked; false after `limit`.
    bool WaitBlocked(const std::vector<int>& sigs, std::chrono::milliseconds limit = 5s) const;
    // The exit code, or -1 when the child did not end within `limit` (it is then killed).
    int Wait(std::chrono::milliseconds limit = 15s);
    // Polls standard output until `done` holds for its lines; false after `limit`.
    bool WaitForOutput(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::milliseconds limit = 5s) const;

    std::vector<std::string> StdoutLines() const;
    std::string Stderr() const;

  private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs the probe to its end and returns its exit code.
int RunProbe(const std::vector<std::string>& args, std::string* err = nullptr);

// Every stdout line parsed as one JSON object, keys kept in their order.
std::vector<nlohmann::ordered_json> JsonLines(const std::vector<std::string>& lines);

}  // namespace probetest
