/*
 * Compares the host of a redirected request with the allowed one and, when they differ, removes
 * the configured header names from the request before handing it back.
 */
#include "DideDor/transport/redirect_header_stripper.h"

#include "DideDor/transport/endpoint_url.h"

namespace didedor {

DideDorRedirectHeaderStripper::DideDorRedirectHeaderStripper(std::optional<std::string> allowedHost,
                                                             std::vector<std::string> headerKeys)
    : allowedHost_(std::move(allowedHost)), headerKeys_(std::move(headerKeys)) {}

DideDorHttpRequest DideDorRedirectHeaderStripper::willPerformRedirection(
    DideDorHttpRequest newRequest) const {
    if (sameHost(hostOf(newRequest.url), allowedHost_)) {
        return newRequest;
    }
    // The request was passed by value, so the caller's own copy keeps its headers.
    for (const std::string& name : headerKeys_) {
        removeHeader(newRequest.headers, name);
    }
    return newRequest;
}

}  // namespace didedor
