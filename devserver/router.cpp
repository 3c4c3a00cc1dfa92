/*
 * Puts one shared path around the endpoints: record the request, look for a scripted response to
 * its path, wait out its delay or hold, then let the script or the route answer. The route gets
 * the script's stream quirks when the script does not replace the answer, and default quirks when
 * there is no script. The bearer-token check that endpoints call for themselves also lives here.
 */
#include "devserver/router.h"

#include <algorithm>

#include "devserver/connection.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// Pieces of the size a real server flushes.
constexpr std::size_t kChunkBytes = 64 * 1024;

// A body cut after `cutAfter` bytes ends with the connection, its last chunk never sent.
void sendChunked(httplib::Response& response, std::string body, const std::string& contentType,
                 std::optional<std::size_t> cutAfter) {
    // With a body of 100000 bytes cut at 70000, end is 70000 and the provider sends 65536 bytes,
    // then 4464, then fails. A cut at or past the body's end sends the whole body but still fails,
    // since cut only records that cutAfter was given.
    const std::size_t end = std::min(cutAfter.value_or(body.size()), body.size());
    response.set_chunked_content_provider(
        contentType, [body = std::move(body), end, cut = cutAfter.has_value()](std::size_t offset,
                                                                               httplib::DataSink& sink) {
            // httplib calls the provider again with offset moved past what was written, until
            // done() or a false result.
            if (offset < end) {
                return sink.write(body.data() + offset, std::min(kChunkBytes, end - offset));
            }
            if (cut) {
                return false;
            }
            sink.done();
            return true;
        });
}

void answerAsScripted(const httplib::Request& request, httplib::Response& response,
                      const ScriptedResponse& script) {
    // The first one set wins: drop, raw, redirect, then body.
    if (script.drop) {
        dropConnection(portsOf(request));
        return;
    }
    if (script.raw) {
        answerRawly(portsOf(request), *script.raw);
        return;
    }
    if (script.redirect) {
        response.status = script.status.value_or(302);
        response.set_header("Location", *script.redirect);
        return;
    }
    response.status = script.status.value_or(200);
    if (script.body && script.chunked) {
        sendChunked(response, *script.body, script.contentType, script.cutAfter);
    } else if (script.body) {
        response.set_content(*script.body, script.contentType.c_str());
    }
}

}  // namespace

std::optional<User> signedInUser(ServiceState& state, const httplib::Request& request,
                                 httplib::Response& response) {
    const std::optional<std::string> token = bearerToken(request);
    std::optional<User> user = token ? state.userForToken(*token) : std::nullopt;
    if (!user) {
        sendError(response, 401, "unauthorized", "Your session has ended. Log in again.");
    }
    return user;
}

Router::Router(httplib::Server& server, RequestLog& log, ScriptBook& scripts, Gate& gate)
    : server_(server), log_(log), scripts_(scripts), gate_(gate) {}

httplib::Server::Handler Router::wrap(Route route) {
    // Captures the objects the members refer to, not this, so a handler does not depend on the
    // Router living on.
    return [&log = log_, &scripts = scripts_, &gate = gate_, route = std::move(route)](
               const httplib::Request& request, httplib::Response& response) {
        // Recorded before any script is applied, so requests that end in a dropped connection are
        // logged too.
        log.record(request);
        const std::optional<ScriptedResponse> script = scripts.next(request.path);
        if (!script) {
            route(request, response, StreamQuirks{});
            return;
        }
        const ConnectionPorts connection = portsOf(request);
        // The delay runs before the hold. Either fails when the gate closes, the hold also when
        // the client leaves, and then no answer is written.
        if (!gate.waitFor(script->delay) ||
            (script->hold && !gate.waitForRelease([connection] { return clientHasLeft(connection); }))) {
            dropConnection(connection);
            return;
        }
        if (script->replacesAnswer()) {
            answerAsScripted(request, response, *script);
        } else {
            route(request, response, script->stream);
        }
        if (script->retryAfter) {
            response.set_header("Retry-After", *script->retryAfter);
        }
    };
}

void Router::get(const std::string& pattern, Route route) {
    server_.Get(pattern, wrap(std::move(route)));
}

void Router::post(const std::string& pattern, Route route) {
    server_.Post(pattern, wrap(std::move(route)));
}

void Router::fallback(Route route) {
    const auto handler = wrap(std::move(route));
    // httplib tries handlers in the order they were added, so the fallback must be registered
    // after the specific patterns or it would take their requests.
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
}

}  // namespace tavlen::devserver
