/*
 * Helpers for tests that talk to the probe's HTTP exporter on 127.0.0.1. Request sends well-formed
 * requests through cpp-httplib. RawExchange writes any bytes, malformed ones included, over a
 * plain socket and reads until the server closes or the time runs out. ConnectIdle opens a
 * connection that sends nothing. ParseSeries maps each sample line of a /metrics page to its
 * value, and Value looks up one series in that map for a group on interface lo.
 */
#include "http.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace probetest {

namespace {

// Returns a connected IPv4 socket to the loopback address, or -1. On a failed connect the
// descriptor is closed here, so no descriptor leaks; on success the caller owns it.
int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // INADDR_LOOPBACK is in host byte order, hence the htonl.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Reply Request(std::uint16_t port, const std::string& method, const std::string& path,
              std::chrono::milliseconds limit) {
    httplib::Client client("127.0.0.1", port);
    // The same limit is set for connecting, reading and writing, and each phase gets all of it.
    client.set_connection_timeout(limit);
    client.set_read_timeout(limit);
    client.set_write_timeout(limit);
    httplib::Request req;
    req.method = method;
    req.path = path;
    Reply reply;
    const auto res = client.send(req);
    // With no response, from a refused connection or a timeout, status keeps its default of -1 and
    // the other fields stay empty.
    if (!res) return reply;
    reply.status = res->status;
    reply.contentType = res->get_header_value("Content-Type");
    reply.contentLength = res->get_header_value("Content-Length");
    reply.body = res->body;
    return reply;
}

std::string RawExchange(std::uint16_t port, const std::string& request,
                        std::chrono::milliseconds limit) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    // One deadline covers the whole reading phase.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The server may answer and close before all is sent; what it said is still read.
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL makes a send to a peer that has already closed fail with an error, instead
        // of raising SIGPIPE, which would end the test process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    for (;;) {
        // The time left is recomputed on each pass, so repeated polls share one deadline; with a 5
        // s limit and 3 s already spent, poll waits at most 2000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error ends reading, and whatever had arrived is returned.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A return of 0 means the server closed the connection, which is the normal end.
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

int ConnectIdle(std::uint16_t port) { return connectTo(port); }

// Blank lines and # lines are skipped. The key is everything before the last space on the line.
// std::stod also reads NaN and Inf. A repeated key keeps the last value.
Series ParseSeries(const std::string& page) {
    Series series;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        const auto space = line.rfind(' ');
        series[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return series;
}

std::optional<double> Value(const Series& s, const std::string& family, const std::string& group,
                            const std::string& check) {
    const std::string checkLabel = check.empty() ? "" : ",check=\"" + check + '"';
    const auto it = s.find(family + "{group=\"" + group + "\",interface=\"lo\"" + checkLabel + "}");
    if (it == s.end()) return std::nullopt;
    return it->second;
}

}  // namespace probetest
