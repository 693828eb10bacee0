#pragma once

#include <CLI/CLI.hpp>
#include <istream>
#include <string>
#include <vector>

namespace probe {

// The reader of --config files: CLI11's own INI/TOML reader with two changes. A key written on
// lines apart adds to the values written before it, as it does on adjacent lines (CLI11 would
// silently keep only the first run of lines: one `group` line per channel must not lose
// channels). A key that names no option of `app`, or one inside a [section], is refused by its
// name instead of CLI11's "INI was not able to parse".
class ConfigFile : public CLI::ConfigTOML {
  public:
    explicit ConfigFile(const CLI::App& app) : app_(app) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override;

  private:
    const CLI::App& app_;
};

// Why the configuration file at `path` cannot be read, as the system says it ("No such file or
// directory", "Permission denied", "Is a directory").
std::string UnreadableReason(const std::string& path);

}  // namespace probe
