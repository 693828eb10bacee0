/*
 * Starts a helper server as a child process and points an environment variable at the address it
 * reports. The constructor forks; the child sends its stdout into a pipe, drops stderr and execs
 * `argv`. The parent reads the first line from the pipe and sets the variable to `prefix` plus
 * that line. The destructor stops and reaps the child. The two subclasses only fix the command
 * line and the variable.
 */
#include "private_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace uitest {
namespace {

constexpr int kStartTimeoutMs = 10000;

// The first line written to `fd`; "" on time-out or end of output.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (true) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // The 10 s limit applies to each byte, not to the whole line. Once the child exits and the
        // parent has closed its write end, read returns 0, which also gives "".
        if (poll(&p, 1, kStartTimeoutMs) <= 0 || read(fd, &c, 1) != 1) return "";
        if (c == '\n') return line;
        line += c;
    }
}

[[noreturn]] void execServer(const std::vector<std::string>& argv, int out) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
    // The pipe ends carry O_CLOEXEC and so close at exec, but the duplicate on STDOUT_FILENO does
    // not carry it, so the server keeps writing into the pipe.
    dup2(out, STDOUT_FILENO);
    // Only failures to start matter, and those show as a missing first line.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails; _exit skips the parent's atexit handlers and stdio flushing in
    // the child.
    _exit(127);
}

}  // namespace

PrivateServer::PrivateServer(const std::vector<std::string>& argv, const char* variable,
                             const std::string& prefix) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) execServer(argv, out[1]);
    // Without closing the parent's copy of the write end, readLine would never see end of output
    // from a dead child and would wait out the time-out.
    close(out[1]);
    const std::string line = pid_ > 0 ? readLine(out[0]) : "";
    close(out[0]);
    if (line.empty()) {
        error_ = argv[0] + " did not start; is it installed (tools/deps.sh test)?";
        return;
    }
    // For example, Xvfb writing "99" yields DISPLAY=:99; an existing value is overwritten.
    setenv(variable, (prefix + line).c_str(), 1);
}

PrivateServer::~PrivateServer() {
    // pid_ is -1 only when pipe or fork failed; a child that started without printing a line is
    // still killed and reaped.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

PrivateSessionBus::PrivateSessionBus()
    : PrivateServer(
          {"dbus-daemon", "--config-file=" SESSION_BUS_CONF, "--nofork", "--print-address=1"},
          "DBUS_SESSION_BUS_ADDRESS", "") {}

PrivateXServer::PrivateXServer()
    : PrivateServer({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                    "DISPLAY", ":") {}

}  // namespace uitest
