/*
 * Turns rows of name and "group:port" text into channel records, resolving each address in row
 * order.
 */
#include "utils/chan_loader.h"

#include <string>

namespace utils {

namespace {
// Reserve for a channel list; larger lists simply grow.
constexpr std::size_t kChannelReserve = 150;
}  // namespace

std::vector<ipchan::IpChanInfoStruct> readIptvInf(std::span<const ipchan::ChannelRow> rows) {
    std::vector<ipchan::IpChanInfoStruct> channels;
    channels.reserve(kChannelReserve);
    for (const auto& row : rows) {
        auto [addr, err] = iptv::ResolveUDPAddr(std::string(row.Address));
        // A row that fails to resolve is dropped with no report, so the result can be shorter than
        // the table.
        if (err) continue;
        // McastGroup is left empty; the resolved address is moved into the record.
        channels.push_back({std::string(row.Name), {}, std::move(addr)});
    }
    return channels;
}

// Relies on the default argument, the built-in table.
std::vector<ipchan::IpChanInfoStruct> GetIptvInf() { return readIptvInf(); }

}  // namespace utils
