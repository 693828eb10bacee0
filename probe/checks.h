#pragma once

#include <string>

namespace probe {

// The window's checks of the interface before a test, with its messages, except that a name
// that is not found is named; "" when the interface may be used. It must be given, exist, be
// up and have an IPv4 address.
std::string CheckInterface(const std::string& name);

}  // namespace probe
