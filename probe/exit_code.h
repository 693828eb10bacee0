#pragma once

#include <span>

#include "record.h"

namespace probe {

// Exit codes in the way monitoring plugins read them.
enum ExitCode : int {
    kExitOk = 0,           // every group analysed, nothing counted against it
    kExitFaults = 1,       // every group analysed, some continuity error, carrier loss or drop
    kExitNotAnalysed = 2,  // some group never reached analysis
    kExitBadSetup = 3,     // bad arguments or a failed check
};

// The exit code for the final records of all groups.
ExitCode Verdict(std::span<const Record> finals);

}  // namespace probe
