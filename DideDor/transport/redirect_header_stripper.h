// Keeps the host application's custom headers on the configured host: a redirect to any other
// host is followed without them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DideDor/transport/http_request.h"

namespace didedor {

class DideDorRedirectHeaderStripper {
public:
    DideDorRedirectHeaderStripper(std::optional<std::string> allowedHost,
                                  std::vector<std::string> headerKeys);

    // The redirected request as it may go out: unchanged on the allowed host, else without any
    // of the custom header names (every other header stays).
    DideDorHttpRequest willPerformRedirection(DideDorHttpRequest newRequest) const;

    const std::optional<std::string>& allowedHost() const { return allowedHost_; }
    const std::vector<std::string>& headerKeys() const { return headerKeys_; }

private:
    const std::optional<std::string> allowedHost_;
    const std::vector<std::string> headerKeys_;
};

}  // namespace didedor
