// The probe's --config file: what a file sets, how the command line overrides it, and the
// message and exit code of each kind of bad file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "options.h"

namespace {

namespace fs = std::filesystem;

// A file with every option, each in a form a user writes: comments, quotes, spaces.
const char* const kEveryOption = R"(# a probe on the lab's uplink
; an INI comment
interface = "lo"
group = 239.1.1.1:5500   # the first channel
source = 10.0.0.1
duration = 60
interval = 0.5
pid-timeout = 2.5
format = json
listen = 127.0.0.1:9464
quiet = true
)";

class ConfigFile : public testing::Test {
  protected:
    // Each test gets its own mkdtemp directory, which TearDown removes with all its files, so the
    // config files of different tests never meet.
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "iptvprobe_config_XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& text) {
        // files_ numbers the files, so each write within one test makes a new file. The returned
        // path is what goes after --config.
        const auto path = (dir_ / ("probe" + std::to_string(files_++) + ".conf")).string();
        std::ofstream(path) << text;
        return path;
    }

    // ParseOptions expects argv[0] to be the program name, so "iptvprobe" is put in front. argv
    // points into the by-value args, which lives through the call.
    static std::variant<probe::Options, int> parse(std::vector<std::string> args) {
        args.insert(args.begin(), "iptvprobe");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return probe::ParseOptions(static_cast<int>(argv.size()), argv.data());
    }

    // Parses with standard error and output captured; the first line of standard error.
    static std::variant<probe::Options, int> parseQuietly(const std::vector<std::string>& args,
                                                          std::string* firstErrLine,
                                                          std::string* out = nullptr) {
        // Both streams are captured: the bad-file test compares the first error line and checks
        // that nothing was printed, and the help test parses the --help text. If standard error
        // has no newline, the whole of it is taken as the first line.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto parsed = parse(args);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        *firstErrLine = err.substr(0, err.find('\n'));
        return parsed;
    }

    fs::path dir_;
    int files_ = 0;
};

std::vector<std::string> groupTexts(const probe::Options& opt) {
    std::vector<std::string> texts;
    for (const auto& g : opt.groups) texts.push_back(g.Text());
    return texts;
}

// Files the probe accepts, alone or with options on the command line, and what they set.
TEST_F(ConfigFile, SetsEveryOptionAndTheCommandLineOverridesIt) {
    // The Case defaults are the values expected when neither the file nor the command line sets an
    // option: no interface, no groups, no duration, interval 1, pid-timeout 5, text format, no
    // listen address and quiet off.
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> args = {};  // besides --config FILE
        std::string interface = "";
        std::vector<std::string> groups = {};
        std::optional<double> duration = std::nullopt;
        double interval = 1;
        double pidTimeout = 5;
        probe::Format format = probe::Format::kText;
        std::string listen = "";  // none
        bool quiet = false;
    };
    const std::vector<Case> cases = {
        {.what = "every option",
         .file = kEveryOption,
         .interface = "lo",
         .groups = {"10.0.0.1@239.1.1.1:5500"},
         .duration = 60,
         .interval = 0.5,
         .pidTimeout = 2.5,
         .format = probe::Format::kJson,
         .listen = "127.0.0.1:9464",
         .quiet = true},
        {.what = "the command line replaces each option of the file",
         .file = kEveryOption,
         .args = {"--interface", "eth9", "--group", "239.2.2.2:5600", "--group", "239.2.2.3:5600",
                  "--source", "10.0.0.9", "--duration", "5", "--interval", "2", "--pid-timeout",
                  "7", "--format", "text", "--listen", "[::1]:9500", "--quiet=false"},
         .interface = "eth9",
         .groups = {"10.0.0.9@239.2.2.2:5600", "10.0.0.9@239.2.2.3:5600"},
         .duration = 5,
         .interval = 2,
         .pidTimeout = 7,
         .listen = "[::1]:9500"},
        {.what = "the command line adds what the file lacks",
         .file = "group = 239.1.1.1:5500\n",
         .args = {"--interface", "lo", "--quiet"},
         .interface = "lo",
         .groups = {"239.1.1.1:5500"},
         .quiet = true},
        {.what = "groups as a TOML list, across lines",
         .file = "interface = lo\ngroup = [\"239.1.1.1:5500\",\n         \"239.1.1.2:5500\",\n"
                 "         \"239.1.1.3:5500\"]\n",
         .interface = "lo",
         .groups = {"239.1.1.1:5500", "239.1.1.2:5500", "239.1.1.3:5500"}},
        {.what = "groups as an INI list",
         .file = "group = 239.1.1.1:5500, 239.1.1.2:5500\n",
         .groups = {"239.1.1.1:5500", "239.1.1.2:5500"}},
        {.what = "group repeated on lines apart, each line adding a channel",
         .file = "group = 239.1.1.1:5500\ninterface = lo\ngroup = 239.1.1.2:5500\n"
                 "format = json\ngroup = [239.1.1.3:5500, 239.1.1.4:5500]\n",
         .interface = "lo",
         .groups = {"239.1.1.1:5500", "239.1.1.2:5500", "239.1.1.3:5500", "239.1.1.4:5500"},
         .format = probe::Format::kJson},
        {.what = "a group's own source wins over the file's source",
         .file = "source = 10.0.0.1\ngroup = [239.1.1.1:5500, 10.0.0.2@239.1.1.2:5500]\n",
         .groups = {"10.0.0.1@239.1.1.1:5500", "10.0.0.2@239.1.1.2:5500"}},
        {.what = "a [default] section is the file's top level",
         .file = "[default]\ninterface = lo\ngroup = 239.1.1.1:5500\n",
         .interface = "lo",
         .groups = {"239.1.1.1:5500"}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the case in any failure message. The ASSERT ends the whole test at
        // the first case that does not parse.
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--config", write(c.file)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<probe::Options>(parsed));
        const auto& opt = std::get<probe::Options>(parsed);
        EXPECT_EQ(opt.interface, c.interface);
        EXPECT_EQ(groupTexts(opt), c.groups);
        EXPECT_EQ(opt.duration, c.duration);
        EXPECT_EQ(opt.interval, c.interval);
        EXPECT_EQ(opt.pidTimeout, c.pidTimeout);
        EXPECT_EQ(opt.format, c.format);
        // listen is optional, so it is compared as its text, or "" when it is absent.
        EXPECT_EQ(opt.listen ? opt.listen->Text() : "", c.listen);
        EXPECT_EQ(opt.quiet, c.quiet);
    }
}

// Each kind of bad file ends the parse with exit code 3 and a message saying what is wrong;
// FILE stands for the file's path.
TEST_F(ConfigFile, BadFilesExitThreeWithTheirMessage) {
    const std::string group = "group = 239.1.1.1:5500\n";
    std::string tooMany = "group = [";
    // Builds a list of 65 groups, one more than the limit of 64 named in the expected message. The
    // address is repeated, but duplicates are refused only together with --listen (see the case
    // below), so the count is what fails.
    for (int i = 0; i < 65; ++i) tooMany += std::string(i ? ", " : "") + "239.1.1.1:5500";
    tooMany += "]\n";
    struct Case {
        // When `path` is set, that path is passed as it is; the cases for a missing file and for a
        // directory use this.
        std::string file;  // written to a file, unless `path` names one
        std::string message;
        std::optional<std::string> path = std::nullopt;
    };
    // Unknown keys and sections, options not allowed in a file, values out of range and a key
    // given twice all end with code 3. Messages about option values name the command-line form,
    // such as --interval, even though the value came from the file.
    const std::vector<Case> cases = {
        {group + "grup = 239.1.1.2:5500\n", R"(configuration file "FILE": unknown key "grup")"},
        {group + "--interface = lo\n", R"(configuration file "FILE": unknown key "--interface")"},
        {"[probe]\n" + group, R"(configuration file "FILE": unknown section [probe])"},
        {group + "config = other.conf\n",
         R"(configuration file "FILE": config: This option is not allowed in a configuration file)"},
        {group + "help = true\n",
         R"(configuration file "FILE": help: This option is not allowed in a configuration file)"},
        {group + "interval = 0\n",
         R"(--interval: seconds from 0.1 to 315576000 (10 years) expected, got "0")"},
        {group + "pid-timeout = 0.05\n",
         R"(--pid-timeout: seconds from 0.1 to 315576000 (10 years) expected, got "0.05")"},
        {group + "duration = nan\n",
         R"(--duration: seconds above 0 and up to 315576000 (10 years) expected, got "nan")"},
        {group + "format = xml\n", "--format: xml not in {text,json}"},
        {group + "interface = lo\ninterface = eth0\n",
         "--interface: At Most 1 required but received 2"},
        {"group = 239.1:5500\n",
         R"(Ошибка в адресе мультикаст группы: "239.1:5500" (the address must be four decimal numbers A.B.C.D))"},
        {tooMany, "--group: at most 64 groups"},
        {group + "listen = localhost:9464\n",
         R"(--listen: "localhost:9464" (A.B.C.D:PORT or [IPv6]:PORT expected))"},
        {"group = [239.1.1.1:5500, 239.1.1.1:5500]\nlisten = 127.0.0.1:9464\n",
         "--group: 239.1.1.1:5500 given twice with --listen"},
        {group + "quiet = maybe\n", "Could not convert: --quiet = maybe"},
        {"interface = lo\n", "--group is required"},
        {"", R"(cannot read the configuration file "FILE": No such file or directory)",
         (dir_ / "missing.conf").string()},
        {"", R"(cannot read the configuration file "FILE": Is a directory)", dir_.string()},
    };
    for (const auto& c : cases) {
        const std::string path = c.path.value_or(write(c.file));
        SCOPED_TRACE(c.path ? path : c.file);
        std::string err, out;
        const auto parsed = parseQuietly({"--config", path}, &err, &out);
        ASSERT_TRUE(std::holds_alternative<int>(parsed));
        EXPECT_EQ(std::get<int>(parsed), 3);
        // Every FILE in the expected message becomes the path actually passed.
        EXPECT_EQ(err, std::regex_replace(c.message, std::regex("FILE"), path));
        // A bad file prints nothing on standard output.
        EXPECT_EQ(out, "");
    }
}

// Every option that --help lists can be set from a file: each has a line in kEveryOption.
// An option added to the probe without a line there fails here, so the table above grows
// with the options.
TEST_F(ConfigFile, EveryOptionOfTheHelpIsInTheTable) {
    std::string err, help;
    const auto parsed = parseQuietly({"--help"}, &err, &help);
    // --help exits with 0, and its text goes to standard output, which is captured in help.
    ASSERT_EQ(std::get<int>(parsed), 0);
    std::set<std::string> inFile;
    // Takes the key at the start of each line of kEveryOption; for example "pid-timeout = 2.5"
    // gives pid-timeout. Comment lines starting with # or ; never match, because \w excludes those
    // characters.
    const std::regex key(R"(^(\w[\w-]*) *=)", std::regex::multiline);
    const std::string every = kEveryOption;
    for (std::sregex_iterator it(every.begin(), every.end(), key), end; it != end; ++it) {
        inFile.insert((*it)[1]);
    }
    // Expects help lines indented by two spaces, with an optional short form in front; for example
    // "  -i,--interface" gives interface.
    const std::regex option(R"(^  (?:-\w,)?--([\w-]+))", std::regex::multiline);
    int listed = 0;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        const std::string name = (*it)[1];
        ++listed;
        // help and config are refused in a file (see the bad-file cases), so they need no line in
        // kEveryOption.
        if (name == "help" || name == "config") continue;
        EXPECT_TRUE(inFile.contains(name)) << "--" << name << " has no line in kEveryOption";
    }
    // Requiring at least six listed options keeps a pattern that matches nothing from passing the
    // loop without checking anything.
    EXPECT_GE(listed, 6) << help;
}

}  // namespace
