#pragma once
// The socket a request arrived on. The HTTP library keeps it to itself; we find it among our open
// descriptors by the connection's two port numbers, to drop a connection on purpose or to notice
// that a client went away while its stream is stalled.

#include <httplib.h>

#include <string_view>

namespace tavlen::devserver {

// A connection as the server sees it.
struct ConnectionPorts {
    int local = -1;
    int remote = -1;
};

ConnectionPorts portsOf(const httplib::Request& request);
// Shuts the connection down in both directions: the client sees it closed with no answer.
void dropConnection(ConnectionPorts connection);
// Writes `bytes` on the connection and shuts it down: the client reads them instead of an answer.
void answerRawly(ConnectionPorts connection, std::string_view bytes);
// True when the client closed its side (or the connection is gone).
bool clientHasLeft(ConnectionPorts connection);
// Shuts down every connection accepted on this local port, so that threads waiting on idle
// kept-alive connections end at once.
void dropAllConnections(int localPort);

}  // namespace tavlen::devserver
