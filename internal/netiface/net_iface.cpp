/*
 * Constructor of the interface record: strings and the address list are taken by value and moved
 * into the members.
 */
#include "netiface/net_iface.h"

#include <utility>

namespace netiface {

NetIface::NetIface(std::string name, int id, std::string mac, std::vector<std::string> ip, int mtu,
                   unsigned flags)
    : Flags(flags),
      name_(std::move(name)),
      id_(id),
      mac_(std::move(mac)),
      ip_(std::move(ip)),
      mtu_(mtu) {}

}  // namespace netiface
