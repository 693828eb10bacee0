#include "utils/net_query.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "iptv/udp_addr.h"
#include "utils/cidr.h"

namespace utils {

namespace {

// What one interface collects while the system's address list is walked.
struct pending {
    std::string name;
    unsigned flags = 0;
    std::string mac;
    std::vector<std::string> ip;
};

// Lower-case "xx:xx:..."; an all-zero address (loopback) counts as none.
std::string formatMac(const sockaddr_ll& ll) {
    const auto len = std::min<std::size_t>(ll.sll_halen, sizeof ll.sll_addr);
    if (std::all_of(ll.sll_addr, ll.sll_addr + len, [](unsigned char b) { return b == 0; })) {
        return {};
    }
    std::string out;
    for (std::size_t i = 0; i < len; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ":%02x", ll.sll_addr[i]);
        out += byte;
    }
    return out;
}

// The MTU through a socket of the caller's network namespace (sysfs may show another one).
int readMtu(int sock, const std::string& name) {
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (sock < 0 || ioctl(sock, SIOCGIFMTU, &req) != 0) return 0;
    return req.ifr_mtu;
}

// An IPv4 address may carry a label ("eth0:1", or any text starting with the interface's name)
// that getifaddrs reports in place of the interface's name. The owner is therefore the
// interface with the longest name that starts the entry's name; interface names never contain
// a colon, so "eth0:1" cannot belong to another interface.
pending* ownerOf(std::vector<pending>& found, std::string_view entryName) {
    pending* owner = nullptr;
    for (auto& p : found) {
        if (entryName.starts_with(p.name) && (!owner || p.name.size() > owner->name.size())) {
            owner = &p;
        }
    }
    return owner;
}

bool isLinkEntry(const ifaddrs& a) {
    return a.ifa_addr == nullptr || a.ifa_addr->sa_family == AF_PACKET;
}

}  // namespace

std::pair<std::vector<netiface::NetIface>, std::error_code> GetNetInterfaces() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return {{}, std::error_code(errno, std::system_category())};
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, freeifaddrs);

    // One link entry per interface, under its real name, in the system's order; the addresses
    // are then given to their interfaces.
    std::vector<pending> found;
    found.reserve(4);
    for (const ifaddrs* a = list.get(); a != nullptr; a = a->ifa_next) {
        if (!isLinkEntry(*a)) continue;
        auto& p = found.emplace_back(pending{a->ifa_name, a->ifa_flags, {}, {}});
        if (a->ifa_addr) p.mac = formatMac(*reinterpret_cast<const sockaddr_ll*>(a->ifa_addr));
    }
    for (const ifaddrs* a = list.get(); a != nullptr; a = a->ifa_next) {
        if (isLinkEntry(*a)) continue;
        auto text = FormatCIDR(a->ifa_addr, a->ifa_netmask);
        if (text.empty()) continue;
        pending* owner = ownerOf(found, a->ifa_name);
        if (!owner) owner = &found.emplace_back(pending{a->ifa_name, a->ifa_flags, {}, {}});
        owner->ip.push_back(std::move(text));
    }

    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<netiface::NetIface> result;
    result.reserve(std::max<std::size_t>(4, found.size()));
    for (auto& p : found) {
        const int id = static_cast<int>(if_nametoindex(p.name.c_str()));
        const int mtu = readMtu(sock, p.name);
        result.emplace_back(std::move(p.name), id, std::move(p.mac), std::move(p.ip), mtu, p.flags);
    }
    if (sock >= 0) close(sock);
    return {std::move(result), {}};
}

std::vector<std::string> GetStrIfname() {
    auto [ifaces, err] = GetNetInterfaces();
    std::vector<std::string> names;
    if (err) return names;
    names.reserve(ifaces.size());
    for (const auto& i : ifaces) names.push_back(i.GetName());
    return names;
}

bool NetIfaceIsUP(const std::string& name) {
    auto [ifaces, err] = GetNetInterfaces();
    if (err) return false;
    return std::any_of(ifaces.begin(), ifaces.end(), [&](const netiface::NetIface& i) {
        return i.GetName() == name && (i.Flags & IFF_UP) != 0;
    });
}

bool NetIfaceWithIP(const std::string& name) {
    auto [ifaces, err] = GetNetInterfaces();
    if (err) return false;
    for (const auto& i : ifaces) {
        if (i.GetName() != name) continue;
        for (const auto& text : i.GetIP()) {
            auto bytes = ParseCIDR(text);
            if (bytes && iptv::UdpAddr{*bytes, 0, {}}.IsIPv4()) return true;
        }
    }
    return false;
}

}  // namespace utils
