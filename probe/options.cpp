/*
 * Defines the command line with CLI11. Most options write straight into Options. --group,
 * --source, --format and --listen land in local strings first and are converted only after
 * app.parse, once every value is known. A --config file is read through ConfigFile, and an unknown
 * name in it is an error. The result is either the options or an exit code: kExitOk after help,
 * kExitBadSetup after any error.
 */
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
    // An empty return tells CLI11 the value is valid. The v > 0 test matters when lowest is 0
    // (--duration), so "0" is refused, while isfinite refuses "nan" and "inf".
    return CLI::Validator(
        [lowest, expected](std::string& text) -> std::string {
            double v = 0;
            const bool ok = CLI::detail::lexical_cast(text, v) && std::isfinite(v) && v > 0 &&
                            v >= lowest && v <= kMaxSeconds;
            return ok ? std::string() : expected + " expected, got \"" + Printable(text) + '"';
        },
        "");
}

// Shown as the footer of --help.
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

Stream quality in every record, counted since the start (JSON: the object tr101290 and the
mdi_ keys; text: TR101290 p1=SUM p2=SUM DF=MS MLR=RATE, p1 and p2 the sums of each priority):
  sync_byte_error          ETSI TR 101 290 priority 1: a packet not starting with 0x47
  pat_error                ETSI TR 101 290 priority 1: no PAT for 0.5 s; PID 0 bad or scrambled
  cc_error                 ETSI TR 101 290 priority 1: a continuity counter jump, any PID
  pmt_error                ETSI TR 101 290 priority 1: no PMT for 0.5 s; a PMT scrambled
  pid_error                ETSI TR 101 290 priority 1: a listed stream silent for --pid-timeout
  transport_error          ETSI TR 101 290 priority 2: a packet with transport_error_indicator
  crc_error                ETSI TR 101 290 priority 2: a PAT or PMT with a wrong CRC_32
  pcr_repetition_error     ETSI TR 101 290 priority 2: no PCR for 40 ms on a PCR PID
  pcr_discontinuity_error  ETSI TR 101 290 priority 2: a PCR step back or over 100 ms
  pts_error                ETSI TR 101 290 priority 2: no PTS for 700 ms on a PES stream
  mdi_df_ms                RFC 4445 Delay Factor, last second: buffer in ms the jitter needs
  mdi_df_max_ms            RFC 4445 Delay Factor, the largest since the start
  mdi_mlr                  RFC 4445 Media Loss Rate, last second: packets lost per second

Exit codes: 0 every group analysed without fault; 1 all analysed, but continuity errors,
carrier loss, kernel drops or ETSI TR 101 290 priority 1 errors were counted; 2 some group
never reached analysis; 3 bad arguments or a failed check of the interface, a group or the
settings.)";

// Prints the message to standard error and returns the setup-failure code, which ParseOptions
// hands back as the exit code.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitBadSetup;
}

// --listen, and the groups it can publish: a group given twice would give two series of one
// name and labels, which Prometheus refuses.
void parseListen(const std::string& text, Options& opt) {
    // Runs after opt.groups is filled, so the duplicate check sees every group.
    auto at = ParseListenAddress(text);
    if (auto* err = std::get_if<std::string>(&at)) throw CLI::ValidationError(*err);
    opt.listen = std::get<ListenAddress>(at);
    // Each group is compared only with those after it, so a duplicate pair is reported once,
    // naming the group's first occurrence.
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
    // Kept as text, so a group's own source can be told apart from the common --source after
    // parsing, whatever the order of the options.
    std::vector<std::string> groups;
    app.add_option("--group", groups,
                   "IPv4 multicast group (224.0.0.0 to 239.255.255.255) as A.B.C.D:PORT, or "
                   "SOURCE@A.B.C.D:PORT to receive it from that sender only; repeat for up to 64 "
                   "groups analysed at once")
        ->type_name("[SOURCE@]A.B.C.D:PORT")
        ->required();
    std::string source;
    // The pointer is kept so that count() can tell an absent --source from one that was given.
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
    // One validator serves both --interval and --pid-timeout.
    const auto fromTenth = seconds(kMinIntervalS, "seconds from 0.1 to 315576000 (10 years)");
    app.add_option("--interval", opt.interval,
                   "Seconds between sample records, from 0.1 to 315576000 (10 years)")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(fromTenth);
    app.add_option("--pid-timeout", opt.pidTimeout,
                   "Seconds without a packet of a stream that a PMT lists that count one "
                   "pid_error, from 0.1 to 315576000 (10 years)")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(fromTenth);
    // The IsMember check limits the value to "text" or "json", so the conversion after parsing
    // needs only two cases.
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

    // The ConfigFile formatter reads the file, and config_extras_mode::error turns an unknown name
    // in it into a ConfigError.
    app.set_config("--config", "", "Read the options from this INI/TOML file (see below)")
        ->type_name("FILE");
    app.config_formatter(std::make_shared<ConfigFile>(app));
    app.allow_config_extras(CLI::config_extras_mode::error);

    try {
        app.parse(argc, argv);
        opt.format = format == "json" ? Format::kJson : Format::kText;
        // Checked after parsing, since CLI11 only collects the repeated values.
        if (groups.size() > kMaxGroups) throw CLI::ValidationError("--group", "at most 64 groups");
        std::optional<IPv4> commonSource;
        // Skipped when --source is absent, so commonSource stays empty and groups without SOURCE@
        // have no source.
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
            // A group's own SOURCE@ wins over the common source.
            if (!g.source) g.source = commonSource;
        }
        // Only a given --listen is parsed, and with it the duplicate-group check.
        if (listenOption->count() > 0) parseListen(listen, opt);
    } catch (const CLI::FileError&) {
        const auto path = app.get_config_ptr()->as<std::string>();
        return fail("cannot read the configuration file \"" + Printable(path) +
                    "\": " + UnreadableReason(path));
    } catch (const CLI::ConfigError& e) {
        const auto path = app.get_config_ptr()->as<std::string>();
        return fail("configuration file \"" + Printable(path) + "\": " + e.what());
    } catch (const CLI::ParseError& e) {
        // CLI11's exit prints help or the error message and returns 0 only for help requests,
        // which map to kExitOk. Every other error, including the ValidationErrors thrown above,
        // maps to kExitBadSetup. The two catches above must stay first, as CLI11 derives FileError
        // and ConfigError from ParseError.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitBadSetup;
    }
    return opt;
}

}  // namespace probe
