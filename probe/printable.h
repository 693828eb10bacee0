#pragma once

#include <string>
#include <string_view>

namespace probe {

// The text with every control byte written as \xHH and a backslash as \\, so that bytes from a
// stream or an argument can neither move the terminal's cursor, retitle it, nor start a line of
// their own. Control bytes are C0 (a tab kept when `keepTabs`), DEL, the C1 characters U+0080
// to U+009F and every byte that is not part of valid UTF-8; other UTF-8 text stays as it is.
std::string Printable(std::string_view text, bool keepTabs = false);

}  // namespace probe
