// The kernel's routing state through NETLINK_ROUTE: whether a default route leaves through an
// interface that is up, and a socket that becomes readable when links or routes change.
#pragma once

#include <optional>
#include <system_error>

namespace didedor {

// Reads links and routes afresh; the error when the kernel could not be asked.
std::optional<bool> hasDefaultRouteThroughUpInterface(std::error_code& error);

class RouteChangeSocket {
public:
    RouteChangeSocket() = default;
    ~RouteChangeSocket();
    RouteChangeSocket(const RouteChangeSocket&) = delete;
    RouteChangeSocket& operator=(const RouteChangeSocket&) = delete;

    // Subscribes to link and IPv4/IPv6 route changes.
    std::error_code open();
    int fd() const { return fd_; }
    // Reads and discards every pending message (their content is re-read as a whole instead).
    void drain() const;

private:
    int fd_ = -1;
};

}  // namespace didedor
