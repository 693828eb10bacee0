#include "checks.h"

#include <algorithm>

#include "iptv/udp_addr.h"
#include "utils/net_query.h"

namespace probe {

std::string CheckInterface(const std::string& name) {
    const auto names = utils::GetStrIfname();
    if (name.empty() || std::find(names.begin(), names.end(), name) == names.end()) {
        return "Не указан сетевой интерфейс";
    }
    if (!utils::NetIfaceIsUP(name)) return "Сетевой интерфейс не подключен";
    if (!utils::NetIfaceWithIP(name)) return "Сетевой интерфейс не имеет IPv4 адреса";
    return {};
}

std::string CheckGroup(const std::string& group) {
    if (iptv::ResolveUDPAddr(group).second) return "Ошибка в адресе мультикаст группы";
    return {};
}

}  // namespace probe
