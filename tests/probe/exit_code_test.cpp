// The exit code from the final records: what counts against a group and what does not.
#include "exit_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A record that reached analysis, with status 4 and no counts. A default Record is the
// never-analysed group of the test below.
probe::Record analysed() {
    probe::Record r;
    r.status = 4;
    r.reachedAnalysis = true;
    return r;
}

// Each case faults only the second of two analysed records, so one faulty group is enough for
// kExitFaults. The last case lists counts that do not count against a group: it stays at kExitOk.
TEST(Verdict, FaultsOfAnyAnalysedGroupExitOne) {
    struct Case {
        const char* what;
        void (*fault)(probe::Record&);
        probe::ExitCode code;
    };
    const Case cases[] = {
        {"nothing counted", [](probe::Record&) {}, probe::kExitOk},
        {"a continuity error", [](probe::Record& r) { r.errors = 1; }, probe::kExitFaults},
        {"a second without carrier", [](probe::Record& r) { r.carrierLostS = 1; },
         probe::kExitFaults},
        {"a kernel drop", [](probe::Record& r) { r.kernelDrops = 1; }, probe::kExitFaults},
        {"a sync byte error", [](probe::Record& r) { r.quality.tr101290.syncByte = 1; },
         probe::kExitFaults},
        {"a PAT error", [](probe::Record& r) { r.quality.tr101290.pat = 1; }, probe::kExitFaults},
        {"a continuity error on any PID", [](probe::Record& r) { r.quality.tr101290.cc = 2; },
         probe::kExitFaults},
        {"a PMT error", [](probe::Record& r) { r.quality.tr101290.pmt = 1; }, probe::kExitFaults},
        {"a PID error", [](probe::Record& r) { r.quality.tr101290.pid = 1; }, probe::kExitFaults},
        {"every second-priority error, a bad Delay Factor and losses",
         [](probe::Record& r) {
             // Assigning a braced struct sets every tr101290 count that is not named to its
             // default member value, so only the listed counts change.
             r.quality.tr101290 = {
                 .transport = 1, .crc = 2, .pcrRepetition = 3, .pcrDiscontinuity = 4, .pts = 5};
             r.quality.mdiDfMs = r.quality.mdiDfMaxMs = 900;
             r.quality.mdiMlr = 12.5;
         },
         probe::kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<probe::Record> finals = {analysed(), analysed()};
        c.fault(finals[1]);
        EXPECT_EQ(probe::Verdict(finals), c.code);
    }
}

// A group never analysed outweighs the faults of the others.
TEST(Verdict, AGroupNeverAnalysedExitsTwo) {
    // The first record has PAT errors and the second was never analysed; kExitNotAnalysed wins. An
    // empty list of records gives kExitOk.
    std::vector<probe::Record> finals = {analysed(), probe::Record{}};
    finals[0].quality.tr101290.pat = 3;
    EXPECT_EQ(probe::Verdict(finals), probe::kExitNotAnalysed);
    EXPECT_EQ(probe::Verdict({}), probe::kExitOk);
}

}  // namespace
