#pragma once

#include <span>

#include "record.h"

namespace probe {

// Exit codes in the way monitoring plugins read them.
enum ExitCode : int {
    kExitOk = 0,  // every group analysed, nothing counted against it
    // Every group analysed, but continuity errors, carrier loss, kernel drops or first-priority
    // TR 101 290 errors counted.
    kExitFaults = 1,
    kExitNotAnalysed = 2,  // some group never reached analysis
    kExitBadSetup = 3,     // bad arguments or a failed check
};

// The exit code for the final records of all groups.
ExitCode Verdict(std::span<const Record> finals);

}  // namespace probe
