#pragma once

#include <string>
#include <vector>

namespace netiface {

// One network interface as the operating system reported it at the moment of the query.
class NetIface {
  public:
    NetIface(std::string name, int id, std::string mac, std::vector<std::string> ip, int mtu,
             unsigned flags);

    const std::string& GetName() const { return name_; }
    int GetId() const { return id_; }
    // Lower-case hex bytes joined by ':'; empty without a hardware address.
    const std::string& GetMac() const { return mac_; }
    // Addresses in the system's order, "address/prefix" where the prefix is known.
    const std::vector<std::string>& GetIP() const { return ip_; }
    int GetMTU() const { return mtu_; }

    // Interface flags as reported; only the "up" bit (value 1) is read.
    unsigned Flags;

  private:
    std::string name_;
    int id_;
    std::string mac_;
    std::vector<std::string> ip_;
    int mtu_;
};

}  // namespace netiface
