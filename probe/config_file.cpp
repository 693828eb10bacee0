/*
 * Reads --config files through CLI11's TOML reader. It refuses keys inside a section or without a
 * matching option, and merges repeated keys. UnreadableReason explains why a file cannot be read.
 */
#include "config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "printable.h"

namespace probe {

std::vector<CLI::ConfigItem> ConfigFile::from_config(std::istream& input) const {
    std::vector<CLI::ConfigItem> merged;
    for (auto& item : CLI::ConfigTOML::from_config(input)) {
        if (!item.parents.empty()) {
            throw CLI::ConfigError("unknown section [" +
                                   Printable(CLI::detail::join(item.parents, ".")) + "]");
        }
        if (!app_.get_option_no_throw("--" + item.name)) {
            throw CLI::ConfigError("unknown key \"" + Printable(item.name) + '"');
        }
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const auto& m) { return m.name == item.name; });
        // The first occurrence of a key keeps its place and later ones append their values, so
        // group=a, x=1, group=b yields group with a, then b.
        if (same == merged.end()) {
            merged.push_back(std::move(item));
        } else {
            same->inputs.insert(same->inputs.end(), item.inputs.begin(), item.inputs.end());
        }
    }
    return merged;
}

std::string UnreadableReason(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    // The file opened and is not a directory, so there is no system reason to give.
    return dir ? std::strerror(EISDIR) : "not readable";
}

}  // namespace probe
