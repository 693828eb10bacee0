#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace probetest {

using namespace std::chrono_literals;

struct Reply {
    int status = -1;  // -1: no answer
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// One request to 127.0.0.1:port with cpp-httplib's client, waiting at most `limit`.
Reply Request(std::uint16_t port, const std::string& method, const std::string& path,
              std::chrono::milliseconds limit = 5s);

// Sends `request` as it is on a connection of its own and returns what came back until the
// server closed the connection or `limit` passed.
std::string RawExchange(std::uint16_t port, const std::string& request,
                        std::chrono::milliseconds limit = 5s);

// A connected socket to 127.0.0.1:port that sends nothing; -1 when it could not connect.
int ConnectIdle(std::uint16_t port);

// The samples of a /metrics page by series, written as on the page:
// iptv_packets_total{group="239.1.1.1:5500",interface="lo"}.
using Series = std::map<std::string, double>;
Series ParseSeries(const std::string& page);
// The value of a family's series for the group on lo, and the check if given, if the page has
// it.
std::optional<double> Value(const Series& s, const std::string& family, const std::string& group,
                            const std::string& check = {});

}  // namespace probetest
