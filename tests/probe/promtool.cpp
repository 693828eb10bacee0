/*
 * Runs promtool's metrics check on exposition text and returns its exit status. The linter's
 * advice to use bytes for the two bitrate metrics is not counted as a remark. Any other output is
 * handed back to the caller.
 */
#include "promtool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace probetest {

namespace {

// promtool's exit status when the text parses but its linter has remarks.
constexpr int kLintRemarks = 3;

bool isBitsUnitRemark(const std::string& line) {
    for (const char* name :
         {"iptv_bitrate_bits_per_second", "iptv_video_bitrate_bits_per_second"}) {
        if (line == std::string(name) + " use base unit \"bytes\" instead of \"bits\"") return true;
    }
    return false;
}

}  // namespace

int PromtoolCheckMetrics(const std::string& text, std::string* output) {
    char path[] = "/tmp/iptvprobe_metrics_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    // The text is written to a temporary file and fed to promtool on standard input. Standard
    // error is merged into the pipe so that the remarks can be read.
    std::ofstream(path) << text;
    const std::string command = std::string(PROMTOOL_PATH) + " check metrics < " + path + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string said;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
    const int status = pclose(pipe);
    unlink(path);
    // A shell or promtool that ended by a signal gives -1, the same as a failed temporary file or
    // popen.
    if (!WIFEXITED(status)) return -1;

    output->clear();
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        if (!isBitsUnitRemark(line)) *output += line + "\n";
    }
    const int code = WEXITSTATUS(status);
    // Exit code 3 whose only remarks were filtered bit-unit ones counts as a pass and returns 0.
    // Any other code is returned unchanged.
    return code == kLintRemarks && output->empty() ? 0 : code;
}

}  // namespace probetest
