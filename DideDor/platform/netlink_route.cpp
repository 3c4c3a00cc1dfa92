#include "DideDor/platform/netlink_route.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace didedor {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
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
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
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
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        auto length = static_cast<unsigned>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                return {};
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                return {-failure->error, std::generic_category()};
            }
            visit(*header);
        }
    }
}

std::set<int> upInterfaces(int fd, std::error_code& error) {
    std::set<int> up;
    error = dump(fd, RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr& header) {
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
        if ((link->ifi_flags & IFF_UP) != 0 && (link->ifi_flags & IFF_RUNNING) != 0) {
            up.insert(link->ifi_index);
        }
    });
    return up;
}

// The output interfaces of a main-table unicast default route (several for a multipath route).
void collectDefaultRouteInterfaces(const nlmsghdr& header, std::vector<int>& interfaces) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&header));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) {
        return;
    }
    uint32_t table = route->rtm_table;
    std::vector<int> found;
    int length = static_cast<int>(RTM_PAYLOAD(&header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
        } else if (attribute->rta_type == RTA_OIF) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            found.push_back(index);
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            auto remaining = static_cast<int>(RTA_PAYLOAD(attribute));
            for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
                 RTNH_OK(hop, remaining); remaining -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
                found.push_back(hop->rtnh_ifindex);
            }
        }
    }
    if (table == RT_TABLE_MAIN) {
        interfaces.insert(interfaces.end(), found.begin(), found.end());
    }
}

}  // namespace

std::optional<bool> hasDefaultRouteThroughUpInterface(std::error_code& error) {
    NetlinkSocket socket;
    if (socket.fd() < 0) {
        error = lastError();
        return std::nullopt;
    }
    const std::set<int> up = upInterfaces(socket.fd(), error);
    if (error) {
        return std::nullopt;
    }
    std::vector<int> interfaces;
    error = dump(socket.fd(), RTM_GETROUTE, AF_UNSPEC,
                 [&](const nlmsghdr& header) { collectDefaultRouteInterfaces(header, interfaces); });
    if (error) {
        return std::nullopt;
    }
    for (int index : interfaces) {
        if (up.count(index) != 0) {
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
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return lastError();
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::error_code error = lastError();
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    return {};
}

void RouteChangeSocket::drain() const {
    char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
        // ENOBUFS means the kernel dropped messages; the caller re-reads everything anyway.
        if (received < 0 && errno != EINTR && errno != ENOBUFS) {
            return;
        }
    }
}

}  // namespace didedor
