/*
 * Any group that never reached analysis gives 2 at once. Otherwise the result is 1 if any group
 * counted faults, else 0, which also holds for an empty list.
 */
#include "exit_code.h"

namespace probe {

ExitCode Verdict(std::span<const Record> finals) {
    ExitCode code = kExitOk;
    for (const Record& r : finals) {
        if (!r.reachedAnalysis) return kExitNotAnalysed;
        if (r.errors > 0 || r.carrierLostS > 0 || r.kernelDrops > 0 ||
            r.quality.tr101290.FirstPriority() > 0) {
            code = kExitFaults;
        }
    }
    return code;
}

}  // namespace probe
