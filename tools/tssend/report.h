#pragma once

#include <iosfwd>

#include "tsgen/generator.h"
#include "tsgen/sender.h"

namespace tssend {

// Writes what was sent and what a correct receiver must have counted.
void PrintReport(std::ostream& out, const tsgen::Config& cfg, const tsgen::Stats& st,
                 const tsgen::SendResult& res);

}  // namespace tssend
