/*
 * Starts and stops the HTTP server around state that outlives it. start() builds a new httplib
 * server, registers the routes, binds the port and runs the listener on its own thread; stop()
 * undoes this in an order that lets every waiting thread end. Both hold the lifecycle mutex
 * throughout, so they never overlap. The stores are members of DevServer and are only referred to
 * by the routes, so what they hold is still there after a restart.
 */
#include "devserver/devserver.h"

#include <httplib.h>
#include <sys/socket.h>

#include <stdexcept>

#include "devserver/connection.h"
#include "devserver/connection_threads.h"
#include "devserver/control_routes.h"
#include "devserver/router.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// 16 MiB, or 16,777,216 bytes; httplib refuses larger bodies with 413.
constexpr std::size_t maxRequestBytes = 16 * 1024 * 1024;

void addRoutes(httplib::Server& http, Control& control, RequestLog& log, ScriptBook& scripts, Gate& gate,
               ReleaseShelf& releases, ServiceContext context) {
    // The control routes go straight onto the server, while the service's own endpoints go through
    // the Router, which is given the log, scripts and gate.
    addControlRoutes(http, control);
    addAnalyticsControlRoutes(http, control.analytics());
    Router router(http, log, scripts, gate);
    addRewriteRoutes(router, context);
    addAccountRoutes(router, context);
    addSignInPages(router, context);
    addUpdateRoutes(router, releases);
    addAnalyticsRoutes(router, control.analytics());
    router.fallback([](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
        sendError(response, 404, "not_found",
                  "No such endpoint: " + request.method + " " + request.path + ".");
    });
}

}  // namespace

DevServer::DevServer(DevServerOptions options)
    : options_(std::move(options)),
      state_(options_.clock),
      control_(state_, scripts_, log_, gate_, releases_, analytics_) {}

DevServer::~DevServer() {
    stop();
}

int DevServer::start(int port) {
    std::lock_guard lock(lifecycle_);
    if (http_) {
        throw std::runtime_error("the service double is already running");
    }
    auto http = std::make_unique<httplib::Server>();
    // httplib calls this when it starts listening, and owns and deletes the queue it gets.
    http->new_task_queue = [] { return new ConnectionThreads(); };
    http->set_tcp_nodelay(true);
    // The library's default also shares the port (SO_REUSEPORT), which would let a second server
    // take half of another's connections instead of failing to start.
    http->set_socket_options([](socket_t socket) {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    http->set_payload_max_length(maxRequestBytes);
    addRoutes(*http, control_, log_, scripts_, gate_, releases_,
              {.state = state_, .gate = gate_, .pace = options_.wordPace});

    int bound = -1;
    if (port == 0) {
        bound = http->bind_to_any_port(options_.address);
    } else if (http->bind_to_port(options_.address, port)) {
        bound = port;
    }
    // Both ways of binding leave -1 here on failure. Nothing has been stored in the members yet,
    // so after the throw the server still counts as stopped and start() can be tried again.
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + options_.address + ":" + std::to_string(port));
    }
    // stop() closes the gate, so a restart has to open it before the first request is served.
    gate_.open();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    listener_ = std::thread([server = http.get(), finished] {
        server->listen_after_bind();
        finished->store(true);
    });
    // stop() is only heard once the listener runs, so wait for that before handing the server out.
    while (!http->is_running() && !finished->load()) {
        std::this_thread::yield();
    }
    http_ = std::move(http);
    port_ = bound;
    return bound;
}

void DevServer::stop() {
    std::lock_guard lock(lifecycle_);
    if (!http_) {
        return;
    }
    // The order matters. Closing the gate first ends the waits of stalled streams, stop() ends the
    // accepting, and dropping the connections wakes threads that wait on idle kept-alive ones. The
    // listener joins the connection threads before it returns, so its join would otherwise hang on
    // them. Only then may the server they use be destroyed.
    gate_.close();
    http_->stop();
    dropAllConnections(port_);
    listener_.join();
    http_.reset();
    port_ = 0;
}

std::string DevServer::baseUrl() const {
    return "http://" + options_.address + ":" + std::to_string(port_);
}

}  // namespace tavlen::devserver
