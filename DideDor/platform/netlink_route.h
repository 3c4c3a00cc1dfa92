// The kernel's routing state through NETLINK_ROUTE: whether the kernel would route packets to a
// host through an interface that is up, and a socket that becomes readable when links or routes
// change.
#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace didedor {

// Resolves the host and asks the kernel for a route to each of its addresses (RTM_GETROUTE), so
// policy rules, other tables and loopback count as they would for a real connection. False when
// the name does not resolve or no address has a route; the error when the kernel could not be
// asked.
std::optional<bool> hasRouteToHost(const std::string& host, std::error_code& error);

class RouteChangeSocket {
public:
    RouteChangeSocket() = default;
    ~RouteChangeSocket();
    RouteChangeSocket(const RouteChangeSocket&) = delete;
    RouteChangeSocket& operator=(const RouteChangeSocket&) = delete;

    // Subscribes to changes of links, addresses, routes and IPv4 policy rules.
    std::error_code open();
    int fd() const { return fd_; }
    // Reads and discards every pending message (their content is re-read as a whole instead).
    void drain() const;

private:
    int fd_ = -1;
};

}  // namespace didedor
