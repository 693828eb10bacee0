/*
 * Accessors of a channel record and lookups over the channel list: the names in list order, and
 * the address for a name.
 */
#include "ipchan/ip_chan.h"

namespace ipchan {

namespace {
// Room for the names of any realistic channel list without regrowth.
constexpr std::size_t kNameReserve = 150;
}  // namespace

const std::string& IpChanInfoStruct::GetName() const { return Name; }

int IpChanInfoStruct::GetPort() const { return Ip.Port; }

std::vector<std::string> ListChanInfoStruct::NameStr() const {
    std::vector<std::string> names;
    // An empty list returns before reserving anything.
    if (ChanInfo.empty()) return names;
    names.reserve(kNameReserve);
    for (const auto& ch : ChanInfo) names.push_back(ch.Name);
    return names;
}

// A linear scan: with duplicate names the first in list order wins, and no match gives a default
// address with false.
std::pair<iptv::UdpAddr, bool> ListChanInfoStruct::IpForName(const std::string& name) const {
    for (const auto& ch : ChanInfo) {
        if (ch.Name == name) return {ch.Ip, true};
    }
    return {{}, false};
}

}  // namespace ipchan
