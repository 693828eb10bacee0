#pragma once

#include <string>

#include "options.h"
#include "record.h"

namespace probe {

// One JSON object on one line, keys in a fixed order; no line feed.
std::string FormatJson(const Record& r);
// One readable line; a final record is followed by its PAT and PMT texts, indented. No
// trailing line feed.
std::string FormatText(const Record& r);

std::string FormatRecord(const Record& r, Format format);

}  // namespace probe
