#include "options.h"

#include <CLI/CLI.hpp>

#include "exit_code.h"

namespace probe {

namespace {

// A number of seconds above zero.
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(text, v) || !(v > 0)) return "seconds above 0 expected";
        return {};
    },
    "");

constexpr const char* kExamples = R"(Examples:
  iptvprobe --interface eth0 --group 239.255.5.4:5504 --duration 10
      one channel for 10 seconds, one readable line per second and a final summary
  iptvprobe --interface eth0 --group 239.255.5.4:5504 --group 239.255.5.5:5504 --format json
      two channels at once as JSON Lines until Ctrl+C or SIGTERM

Exit codes: 0 every group analysed without fault; 1 all analysed, but continuity errors,
carrier loss or kernel drops were counted; 2 some group never reached analysis;
3 bad arguments or a failed check of the interface, a group or the settings.)";

}  // namespace

std::variant<Options, int> ParseOptions(int argc, char** argv) {
    Options opt;
    CLI::App app{
        "Checks IPTV multicast channels: joins each group on the interface, analyses its "
        "MPEG-2 transport stream and prints packet and error counts and bitrates.",
        "iptvprobe"};
    app.footer(kExamples);
    app.add_option("--interface", opt.interface, "Network interface to join the groups on")
        ->type_name("NAME");
    app.add_option("--group", opt.groups,
                   "Multicast group as ADDR:PORT; repeat for up to 64 groups analysed at once")
        ->type_name("ADDR:PORT")
        ->required();
    app.add_option("--duration", opt.duration,
                   "Seconds to run, then print the final records (default: until SIGINT or "
                   "SIGTERM)")
        ->type_name("SECONDS")
        ->check(kSeconds);
    app.add_option("--interval", opt.interval, "Seconds between sample records")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(kSeconds);
    std::string format = "text";
    app.add_option("--format", format,
                   "text: one readable line per group; json: JSON Lines, one object per group")
        ->type_name("text|json")
        ->check(CLI::IsMember({"text", "json"}).description(""));

    try {
        app.parse(argc, argv);
        opt.format = format == "json" ? Format::kJson : Format::kText;
        if (opt.groups.size() > kMaxGroups) {
            throw CLI::ValidationError("--group", "at most 64 groups");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitBadSetup;
    }
    return opt;
}

}  // namespace probe
