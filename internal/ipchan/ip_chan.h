#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iptv/udp_addr.h"

namespace ipchan {

// One channel: its name and the multicast group and port it is sent on.
struct IpChanInfoStruct {
    std::string Name;
    std::string McastGroup;  // left empty by the loader
    iptv::UdpAddr Ip;

    const std::string& GetName() const;
    int GetPort() const;
};

// The channel list, in table order.
struct ListChanInfoStruct {
    std::vector<IpChanInfoStruct> ChanInfo;

    std::vector<std::string> NameStr() const;
    // The address of the first channel named exactly `name`; {empty, false} when none is.
    std::pair<iptv::UdpAddr, bool> IpForName(const std::string& name) const;
};

// One row of the built-in table: channel name and "group:port" text.
struct ChannelRow {
    std::string_view Name;
    std::string_view Address;
};

extern const std::array<ChannelRow, 11> kChannelTable;

}  // namespace ipchan
