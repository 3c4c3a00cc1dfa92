// The SDK's one HTTP session: every request of the analytics client runs here, on one thread of
// the session's own that drives libcurl and calls every completion, one at a time.
//
// Redirects are followed by hand (at most kMaxRedirects), so that the redirect filter sees each
// new request before it is sent: the client uses it to keep its custom headers away from other
// hosts. 301, 302, 307 and 308 repeat the method and body; 303 continues as a GET without a body.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DideDor/transport/api_error.h"
#include "DideDor/transport/http_request.h"

namespace didedor {

class DideDorHttpSession {
public:
    static constexpr int kMaxRedirects = 16;

    using Completion =
        std::function<void(std::optional<DideDorHttpResponse>, std::optional<DideDorApiError>)>;
    // Sees each redirected request before it goes out and returns the request to send instead.
    using RedirectFilter = std::function<DideDorHttpRequest(DideDorHttpRequest)>;

    // `additionalHeaders` go on every request that does not carry a header of the same name;
    // `silenceClock` measures how long a connection has been silent. Throws std::runtime_error when
    // libcurl() cannot be opened: DideDorSDK::setup asks first and refuses instead.
    explicit DideDorHttpSession(DideDorHttpHeaders additionalHeaders, RedirectFilter redirectFilter = nullptr,
                                DideDorSilenceClock silenceClock = std::chrono::steady_clock::now);
    // Transfers still running or waiting complete with a `cancelled` transport error.
    ~DideDorHttpSession();
    DideDorHttpSession(const DideDorHttpSession&) = delete;
    DideDorHttpSession& operator=(const DideDorHttpSession&) = delete;

    // Sends the request with `body` after `delay`. The completion runs exactly once, on the
    // session's thread: with the final answer (any status), or with the error when none came.
    void send(DideDorHttpRequest request, std::string body, Completion completion,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    const DideDorHttpHeaders& additionalHeaders() const { return additionalHeaders_; }
    bool hasRedirectFilter() const { return static_cast<bool>(redirectFilter_); }

private:
    struct Engine;

    const DideDorHttpHeaders additionalHeaders_;
    const RedirectFilter redirectFilter_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace didedor
