#pragma once

#include <string>
#include <vector>

#include "iptv/error.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"

namespace tssend {

struct Settings {
    tsgen::Config gen;
    tsgen::SendOptions send;
    bool helpShown = false;  // --help was given; its text is in the message
};

// Parses the command line (argv[0] included) into generator and sender settings.
// On --help or a bad argument the error carries the text to print.
std::pair<Settings, iptv::Error> ParseArgs(const std::vector<std::string>& args);

}  // namespace tssend
