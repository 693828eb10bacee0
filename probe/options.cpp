#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "config_file.h"
#include "exit_code.h"
#include "printable.h"

namespace probe {

namespace {

// A number of seconds above zero, at least `lowest` and at most kMaxSeconds; NaN and the
// infinities are refused.
CLI::Validator seconds(double lowest, const std::string& expected) {
    return CLI::Validator(
        [lowest, expected](std::string& text) -> std::string {
            double v = 0;
            const bool ok = CLI::detail::lexical_cast(text, v) && std::isfinite(v) && v > 0 &&
                            v >= lowest && v <= kMaxSeconds;
            return ok ? std::string() : expected + " expected, got \"" + Printable(text) + '"';
        },
        "");
}

constexpr const char* kExamples = R"(Examples:
  iptvprobe --interface eth0 --group 239.255.5.4:5504 --duration 10
      one channel for 10 seconds, one readable line per second and a final summary
  iptvprobe --interface eth0 --group 239.255.5.4:5504 --group 239.255.5.5:5504 --format json
      two channels at once as JSON Lines until Ctrl+C, SIGTERM or SIGHUP
  iptvprobe --interface eth0 --source 10.0.0.1 --group 232.1.1.1:5000 --duration 10
      one channel sent by 10.0.0.1 only (source-specific multicast, IGMPv3)
  iptvprobe --interface eth0 --group 239.255.5.4:5504 --listen 127.0.0.1:9464 --quiet
      Prometheus metrics at http://127.0.0.1:9464/metrics until SIGINT, SIGTERM or SIGHUP
  iptvprobe --config /etc/iptvprobe/example.conf --duration 60
      the settings of a file, one of them replaced from the command line

Configuration file (--config FILE): one option a line as NAME = VALUE, NAME being the
option's long name without its dashes (interface = eth0); lines starting with # or ; are
comments. A list is written [A, B] or as its key repeated: one group line per channel.
An option given on the command line replaces the file's.

Exit codes: 0 every group analysed without fault; 1 all analysed, but continuity errors,
carrier loss or kernel drops were counted; 2 some group never reached analysis;
3 bad arguments or a failed check of the interface, a group or the settings.)";

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitBadSetup;
}

// --listen, and the groups it can publish: a group given twice would give two series of one
// name and labels, which Prometheus refuses.
void parseListen(const std::string& text, Options& opt) {
    auto at = ParseListenAddress(text);
    if (auto* err = std::get_if<std::string>(&at)) throw CLI::ValidationError(*err);
    opt.listen = std::get<ListenAddress>(at);
    for (auto g = opt.groups.begin(); g != opt.groups.end(); ++g) {
        const auto same = [&](const Group& other) { return other.Text() == g->Text(); };
        if (std::any_of(std::next(g), opt.groups.end(), same)) {
            throw CLI::ValidationError("--group", g->Text() + " given twice with --listen");
        }
    }
}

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
    std::vector<std::string> groups;
    app.add_option("--group", groups,
                   "IPv4 multicast group (224.0.0.0 to 239.255.255.255) as A.B.C.D:PORT, or "
                   "SOURCE@A.B.C.D:PORT to receive it from that sender only; repeat for up to 64 "
                   "groups analysed at once")
        ->type_name("[SOURCE@]A.B.C.D:PORT")
        ->required();
    std::string source;
    auto* sourceOption =
        app.add_option("--source", source,
                       "Unicast IPv4 address of the sender: every group is received from it only "
                       "(source-specific multicast, IGMPv3), except a group that names its own");
    sourceOption->type_name("A.B.C.D");
    app.add_option("--duration", opt.duration,
                   "Seconds to run, above 0 and up to 315576000 (10 years), then print the final "
                   "records (default: until SIGINT, SIGTERM or SIGHUP)")
        ->type_name("SECONDS")
        ->check(seconds(0, "seconds above 0 and up to 315576000 (10 years)"));
    app.add_option("--interval", opt.interval,
                   "Seconds between sample records, from 0.1 to 315576000 (10 years)")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(seconds(kMinIntervalS, "seconds from 0.1 to 315576000 (10 years)"));
    std::string format = "text";
    app.add_option("--format", format,
                   "text: one readable line per group; json: JSON Lines, one object per group")
        ->type_name("text|json")
        ->check(CLI::IsMember({"text", "json"}).description(""));

    // The exporter.
    std::string listen;
    auto* listenOption =
        app.add_option("--listen", listen,
                       "Serve Prometheus metrics at http://ADDR:PORT/metrics while running; the "
                       "address is required (127.0.0.1 for this machine only, 0.0.0.0 for all)")
            ->type_name("ADDR:PORT");
    app.add_flag("--quiet", opt.quiet, "Print no records (the exit code and metrics remain)");

    app.set_config("--config", "", "Read the options from this INI/TOML file (see below)")
        ->type_name("FILE");
    app.config_formatter(std::make_shared<ConfigFile>(app));
    app.allow_config_extras(CLI::config_extras_mode::error);

    try {
        app.parse(argc, argv);
        opt.format = format == "json" ? Format::kJson : Format::kText;
        if (groups.size() > kMaxGroups) throw CLI::ValidationError("--group", "at most 64 groups");
        std::optional<IPv4> commonSource;
        if (sourceOption->count() > 0) {
            auto parsed = ParseSource(source);
            if (auto* why = std::get_if<std::string>(&parsed)) {
                throw CLI::ValidationError("--source", '"' + Printable(source) + "\": " + *why);
            }
            commonSource = std::get<IPv4>(parsed);
        }
        for (const auto& text : groups) {
            auto parsed = ParseGroup(text);
            if (auto* err = std::get_if<std::string>(&parsed)) throw CLI::ValidationError(*err);
            Group& g = opt.groups.emplace_back(std::get<Group>(parsed));
            if (!g.source) g.source = commonSource;
        }
        if (listenOption->count() > 0) parseListen(listen, opt);
    } catch (const CLI::FileError&) {
        const auto path = app.get_config_ptr()->as<std::string>();
        return fail("cannot read the configuration file \"" + Printable(path) +
                    "\": " + UnreadableReason(path));
    } catch (const CLI::ConfigError& e) {
        const auto path = app.get_config_ptr()->as<std::string>();
        return fail("configuration file \"" + Printable(path) + "\": " + e.what());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitBadSetup;
    }
    return opt;
}

}  // namespace probe
