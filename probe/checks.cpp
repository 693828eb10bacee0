/*
 * Checks an interface in a fixed order and returns the first failing message: the name must be
 * given, be among the system's interface names, be up and have an IPv4 address. It returns an
 * empty string when all checks pass.
 */
#include "checks.h"

#include <algorithm>

#include "printable.h"
#include "utils/net_query.h"

namespace probe {

std::string CheckInterface(const std::string& name) {
    if (name.empty()) return "Не указан сетевой интерфейс";
    const auto names = utils::GetStrIfname();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return "Сетевой интерфейс не найден: " + Printable(name);
    }
    if (!utils::NetIfaceIsUP(name)) return "Сетевой интерфейс не подключен";
    if (!utils::NetIfaceWithIP(name)) return "Сетевой интерфейс не имеет IPv4 адреса";
    return {};
}

}  // namespace probe
