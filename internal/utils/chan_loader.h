#pragma once

#include <span>
#include <vector>

#include "ipchan/ip_chan.h"

namespace utils {

// Channels of `rows` in order; a row whose address does not resolve is left out silently.
std::vector<ipchan::IpChanInfoStruct> readIptvInf(
    std::span<const ipchan::ChannelRow> rows = ipchan::kChannelTable);

// The built-in channel list.
std::vector<ipchan::IpChanInfoStruct> GetIptvInf();

}  // namespace utils
