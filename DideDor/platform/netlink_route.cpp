/*
 * Asks the Linux kernel over rtnetlink whether a host is reachable through a working interface,
 * and listens for network changes. hasRouteToHost resolves the name, collects the usable
 * interfaces with one link dump, then looks up a route for each address on the same socket until
 * one leaves through such an interface. Answers are matched to requests by order alone, so a dump
 * has to be read to its end before the next request goes out. RouteChangeSocket works apart from
 * this: open subscribes it and drain empties its queue.
 */
#include "DideDor/platform/netlink_route.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DideDor/platform/last_error.h"

namespace didedor {

namespace {

class NetlinkSocket {
public:
    // A failed call leaves -1 in fd_ and the reason in errno; the constructor reports nothing
    // itself, so the user checks fd() first.
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice, and by then the number could belong to another
    // open file.
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Sends one dump request and hands every answer message to `visit` until NLMSG_DONE.
std::error_code dump(int fd, uint16_t type, uint8_t family,
                     const std::function<void(const nlmsghdr&)>& visit) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    // Counts header and body without the padding at the end of the struct: 16 + 1 = 17 bytes.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    // NLM_F_DUMP asks for the whole table, which arrives as many messages over one or more reads.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        return lastError();
    }
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            // A signal interrupted the wait; the answer is still to come, so read again.
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        auto length = static_cast<unsigned>(received);
        // NLMSG_NEXT also lowers length by the message it steps over, so NLMSG_OK stops at the end
        // of the bytes received.
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                return {};
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // The kernel sends errno values negated: -13 arrives here and becomes 13, EACCES.
                return {-failure->error, std::generic_category()};
            }
            visit(*header);
        }
    }
}

// When error is set, the set may hold only the links seen before the failure, so check error
// before using it.
std::set<int> upInterfaces(int fd, std::error_code& error) {
    std::set<int> up;
    error = dump(fd, RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr& header) {
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
        // IFF_UP says the interface is switched on, IFF_RUNNING that it is operational; an
        // Ethernet port without a cable typically keeps the first and loses the second.
        if ((link->ifi_flags & IFF_UP) != 0 && (link->ifi_flags & IFF_RUNNING) != 0) {
            up.insert(link->ifi_index);
        }
    });
    return up;
}

// The kernel's own route lookup for one address, policy rules and every table included, as
// `ip route get` does. The output interface of the answer, or nothing when the kernel has no
// usable route (unreachable, prohibited or blackholed destinations answer with an error).
std::optional<int> routeInterfaceFor(int fd, const sockaddr* address, std::error_code& error) {
    struct {
        nlmsghdr header;
        rtmsg route;
        // Room for the one RTA_DST attribute, which takes 4 + 16 = 20 bytes for an IPv6 address.
        char attributes[64];
    } request{};
    const void* bytes = nullptr;
    size_t size = 0;
    // Every family other than AF_INET is read as IPv6, so the caller must filter out the rest, as
    // hasRouteToHost does.
    if (address->sa_family == AF_INET) {
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        size = sizeof(in_addr);
    } else {
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        size = sizeof(in6_addr);
    }
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 2;
    request.route.rtm_family = static_cast<unsigned char>(address->sa_family);
    // The prefix length is in bits and covers the full address: 4 * 8 = 32 for IPv4, 16 * 8 = 128
    // for IPv6.
    request.route.rtm_dst_len = static_cast<unsigned char>(size * 8);
    auto* destination =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    destination->rta_type = RTA_DST;
    destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(destination), bytes, size);
    // Grows the message by the attribute, whose position was computed from the old length: 28 + 8
    // = 36 bytes for IPv4, 28 + 20 = 48 for IPv6.
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(destination->rta_len);
    if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        error = lastError();
        return std::nullopt;
    }
    std::vector<char> buffer(8192);
    ssize_t received = 0;
    do {
        received = ::recv(fd, buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        error = lastError();
        return std::nullopt;
    }
    auto length = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        // An NLMSG_ERROR answer is skipped here too, so "no route" ends as nothing with error left
        // clear, and the caller goes on to the next address.
        if (header->nlmsg_type != RTM_NEWROUTE) {
            continue;
        }
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        if (route->rtm_type != RTN_UNICAST && route->rtm_type != RTN_LOCAL) {
            return std::nullopt;
        }
        int attributesLength = static_cast<int>(RTM_PAYLOAD(header));
        for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == RTA_OIF) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                return index;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> hasRouteToHost(const std::string& host, std::error_code& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    // A name that does not resolve now leaves no route to ask about; resolution is retried at
    // every change of the network.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &addresses) != 0) {
        return false;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(addresses, &::freeaddrinfo);
    NetlinkSocket socket;
    if (socket.fd() < 0) {
        error = lastError();
        return std::nullopt;
    }
    // This assignment also clears an error left over in the caller's variable; routeInterfaceFor
    // writes to it only on failure, so the check in the loop relies on this.
    const std::set<int> up = upInterfaces(socket.fd(), error);
    if (error) {
        return std::nullopt;
    }
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        if (address->ai_family != AF_INET && address->ai_family != AF_INET6) {
            continue;
        }
        const auto interface = routeInterfaceFor(socket.fd(), address->ai_addr, error);
        if (error) {
            return std::nullopt;
        }
        // One address with a working way out is enough; the remaining ones are not asked about.
        if (interface && up.count(*interface) != 0) {
            return true;
        }
    }
    return false;
}

RouteChangeSocket::~RouteChangeSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::error_code RouteChangeSocket::open() {
    // SOCK_NONBLOCK is what lets drain return once the queue is empty instead of waiting for the
    // next change.
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return lastError();
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                        RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_RULE;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close, which may overwrite errno.
        const std::error_code error = lastError();
        ::close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return error;
    }
    return {};
}

void RouteChangeSocket::drain() const {
    char buffer[8192];
    for (;;) {
        // Ends with EAGAIN when nothing is left to read.
        const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
        // ENOBUFS means the kernel dropped messages; the caller re-reads everything anyway.
        if (received < 0 && errno != EINTR && errno != ENOBUFS) {
            return;
        }
    }
}

}  // namespace didedor
