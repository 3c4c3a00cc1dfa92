#pragma once
// The local double of the rewrite service, embeddable in tests:
//
//     tavlen::devserver::DevServer server;
//     const int port = server.start();          // 127.0.0.1, a free port
//     auto session = server.control().issueSession();
//     ... talk HTTP to server.baseUrl() with "Authorization: Bearer " + session.token ...
//     server.stop();                            // also done by the destructor
//
// Requests are served on a pool of background threads. start(), stop() and everything reached
// through control() may be called from any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devserver/control.h"

namespace httplib {
class Server;
}

namespace tavlen::devserver {

struct DevServerOptions {
    // Wait between two streamed words; 0 streams as fast as the socket takes it.
    std::chrono::milliseconds wordPace{0};
    // The server's idea of now: session expiry, rewrite times and the usage report's days.
    Clock clock = [] { return std::chrono::system_clock::now(); };
    // The loopback address to listen on; a second server on 127.0.0.2 stands for another host.
    std::string address = "127.0.0.1";
};

class DevServer {
public:
    explicit DevServer(DevServerOptions options = {});
    ~DevServer();

    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port chosen by the system) and returns the bound port.
    // Throws std::runtime_error when the port cannot be bound or the server already runs.
    int start(int port = 0);
    // Ends stalled streams and pending waits, closes the socket and joins the threads. Recorded
    // state survives, so a later start() continues where this one left off.
    void stop();

    int port() const { return port_; }  // 0 while stopped
    std::string baseUrl() const;        // e.g. http://127.0.0.1:41234
    Control& control() { return control_; }

private:
    DevServerOptions options_;
    ServiceState state_;
    ScriptBook scripts_;
    RequestLog log_;
    AnalyticsState analytics_;
    Gate gate_;
    ReleaseShelf releases_;
    Control control_;

    std::mutex lifecycle_;
    std::unique_ptr<httplib::Server> http_;
    std::thread listener_;
    std::atomic<int> port_{0};
};

}  // namespace tavlen::devserver
