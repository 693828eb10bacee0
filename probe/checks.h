#pragma once

#include <string>

namespace probe {

// The checks of the window before a test, with its messages; "" when the value may be used.
// The interface must exist, be up and have an IPv4 address.
std::string CheckInterface(const std::string& name);
// The group must be an address with a port.
std::string CheckGroup(const std::string& group);

}  // namespace probe
