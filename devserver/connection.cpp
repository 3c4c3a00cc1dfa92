/*
 * Finds a connection's socket by walking the process's own descriptors in /proc/self/fd and
 * comparing port pairs, then acts on it directly. Each call searches afresh and keeps no
 * descriptor. The sockets are shut down but not closed here, because the HTTP library still owns
 * the descriptors and closes them itself.
 */
#include "devserver/connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace tavlen::devserver {
namespace {

// The port in host byte order, through getsockname or getpeername, whichever is passed as name.
// Gives -1 when the call fails, as on a descriptor that is no socket or has no peer, and for other
// address families.
int portOf(int socket, int (*name)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (name(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return -1;
}

// Calls visit for each open socket descriptor with its local and remote port (-1 when it has no
// peer); stops when visit returns false.
template <typename Visit>
void forEachSocket(Visit visit) {
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(descriptors)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        const int socket = static_cast<int>(descriptor);
        if (!visit(socket, ConnectionPorts{portOf(socket, getsockname), portOf(socket, getpeername)})) {
            break;
        }
    }
    closedir(descriptors);
}

std::optional<int> connectionSocket(ConnectionPorts connection) {
    std::optional<int> found;
    forEachSocket([&](int socket, ConnectionPorts ports) {
        // The order of the pair matters when client and server share a process: the server's end
        // may be 8080/50000 while the client's is 50000/8080, so only the server's end matches.
        if (ports.local == connection.local && ports.remote == connection.remote) {
            found = socket;
        }
        return !found;
    });
    return found;
}

}  // namespace

ConnectionPorts portsOf(const httplib::Request& request) {
    return {.local = request.local_port, .remote = request.remote_port};
}

void dropConnection(ConnectionPorts connection) {
    if (const auto socket = connectionSocket(connection)) {
        shutdown(*socket, SHUT_RDWR);
    }
}

void answerRawly(ConnectionPorts connection, std::string_view bytes) {
    if (const auto socket = connectionSocket(connection)) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would end the process.
            const ssize_t sent = send(*socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        shutdown(*socket, SHUT_RDWR);
    }
}

bool clientHasLeft(ConnectionPorts connection) {
    const auto socket = connectionSocket(connection);
    if (!socket) {
        return true;
    }
    char byte = 0;
    // Peeking leaves the byte for the HTTP library to read, and MSG_DONTWAIT keeps the check from
    // blocking. 0 means the client closed its side; EAGAIN or EWOULDBLOCK means it is still there
    // but silent.
    const ssize_t received = recv(*socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void dropAllConnections(int localPort) {
    forEachSocket([localPort](int socket, ConnectionPorts ports) {
        // The listening socket has the same local port but no peer, so its remote port is -1 and
        // it is left alone.
        if (ports.local == localPort && ports.remote > 0) {
            shutdown(socket, SHUT_RDWR);
        }
        return true;
    });
}

}  // namespace tavlen::devserver
