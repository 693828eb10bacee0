#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "netiface/net_iface.h"

namespace utils {

// A fresh snapshot of the machine's interfaces in the system's order. An interface whose
// addresses cannot be read is left out; the error is set only when enumeration itself fails.
std::pair<std::vector<netiface::NetIface>, std::error_code> GetNetInterfaces();

// Names of all interfaces, none filtered out; empty when enumeration fails.
std::vector<std::string> GetStrIfname();

// True when an interface named exactly `name` exists and is up.
bool NetIfaceIsUP(const std::string& name);

// True when an interface named exactly `name` has an IPv4 address (IPv4-mapped IPv6 included).
bool NetIfaceWithIP(const std::string& name);

}  // namespace utils
