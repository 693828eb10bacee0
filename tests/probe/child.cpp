/*
 * Runs the probe program at IPTVPROBE_PATH as a child process through posix_spawn, with its
 * standard output and error sent into two fresh temporary files, so a test can reread what it
 * printed at any moment. The constructor spawns the child. Wait, WaitBlocked and WaitForOutput
 * poll with short sleeps until their condition holds or their deadline passes. The destructor
 * kills and reaps a child that is still unreaped and deletes both files. pid_ stays -1 after a
 * failed spawn, and reaped_ records that waitpid has collected the child; Signal and the
 * destructor check both before using the pid.
 */
#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Declared so that posix_spawn can hand the test's own environment to the child.
extern char** environ;

namespace probetest {

namespace {

// A file that cannot be opened yields an empty string, because the stream read simply fails.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkstemp fills in the XXXXXX in place and creates the file. The descriptor is closed at once
// because only the name is needed; the child reopens the file by its path.
std::string tempPath() {
    std::string path = "/tmp/iptvprobe_test_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
}

}  // namespace

// argv holds pointers into `program` and `copy`, so both must outlive the posix_spawn call.
// argv[0] is the program path, and the list ends with nullptr as exec requires.
Child::Child(const std::vector<std::string>& args) : outPath_(tempPath()), errPath_(tempPath()) {
    std::vector<char*> argv;
    std::string program = IPTVPROBE_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No O_CREAT is needed because tempPath already created both files; O_TRUNC empties them.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    // After a failed spawn pid_ is -1, so Wait returns -1 and Signal and the destructor do
    // nothing.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // The kill comes first so that waitpid cannot block on a live child. Once Wait has reaped the
    // child, its pid may be reused by another process, so it is left alone.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void Child::Signal(int sig) const {
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// Each task's status file holds its blocked mask in hex on the SigBlk line, where bit sig-1 stands
// for signal sig. For example, SIGTERM (15) is bit 14, value 0x4000. The call returns true as soon
// as any single thread has every signal of sigs blocked.
bool Child::WaitBlocked(const std::vector<int>& sigs, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto allBlocked = [&](const std::filesystem::path& status) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("SigBlk:")) continue;
            // substr(7) drops "SigBlk:", and stoull skips the whitespace that follows before
            // reading base 16.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return std::all_of(sigs.begin(), sigs.end(),
                               [&](int sig) { return (mask >> (sig - 1)) & 1u; });
        }
        return false;
    };
    // Every thread's mask: a thread waiting in sigtimedwait shows the signals it waits for as
    // unblocked, and the main thread soon waits there; the threads it started keep them blocked.
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (;;) {
        std::error_code ec;
        // The error_code overload keeps a task directory that has vanished from throwing; the loop
        // then just finds no tasks.
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            if (allBlocked(task.path() / "status")) return true;
        }
        if (reaped_ || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
}

// Polls with WNOHANG every 10 ms. On timeout the child is killed and reaped, so no zombie is left.
// A child ended by a signal also gives -1.
int Child::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Child::WaitForOutput(const std::function<bool(const std::vector<std::string>&)>& done,
                          std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    // done receives all of standard output on every 20 ms round, so it has to judge the whole
    // list, not only the newest lines.
    while (!done(StdoutLines())) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> Child::StdoutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(outPath_));
    // getline also returns a last line that has no newline yet, so a line still being written can
    // show up cut short.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Child::Stderr() const { return readFile(errPath_); }

// Uses Wait's default limit of 15 s. Standard error is read only after the child has ended, so it
// is complete.
int RunProbe(const std::vector<std::string>& args, std::string* err) {
    Child child(args);
    const int code = child.Wait();
    if (err) *err = child.Stderr();
    return code;
}

// parse throws on any line that is not one JSON object.
std::vector<nlohmann::ordered_json> JsonLines(const std::vector<std::string>& lines) {
    std::vector<nlohmann::ordered_json> objects;
    for (const auto& line : lines) objects.push_back(nlohmann::ordered_json::parse(line));
    return objects;
}

}  // namespace probetest
