// One transfer on the SDK's HTTP session: a libcurl easy handle set up from a request, and the
// answer it collected. Redirects are not followed here; the session decides what to do with them.
//
// The answer's body is kept up to the request's maxAnswerBytes. A longer one ends the transfer at
// once. Where the request's caller needs the whole body, a longer answer fails (an announced length
// beyond the cap before any byte of the body) rather than being handed on cut short, as does a
// transfer that fails in any other way; where it acts on the status, the answer stands once the
// final answer's headers are in, with the bytes kept up to the cap or up to where the body broke
// off.
//
// The current request is the one a redirect continues from. Other threads may read and replace
// it while libcurl runs the transfer on the session's thread, so it has a lock of its own; the
// request already on the wire is not changed by a replacement.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "DideDor/transport/api_error.h"
#include "DideDor/transport/http_request.h"
#include "DideDor/transport/libcurl_library.h"

namespace didedor {

class DideDorHttpTransfer {
public:
    // `sessionHeaders` are added where the request has no header of the same name; `clock` measures
    // the silence that times the transfer out.
    DideDorHttpTransfer(const LibcurlFunctions& curl, DideDorHttpRequest request, std::string body,
                        const DideDorHttpHeaders& sessionHeaders,
                        DideDorSilenceClock clock = std::chrono::steady_clock::now);
    ~DideDorHttpTransfer();
    DideDorHttpTransfer(const DideDorHttpTransfer&) = delete;
    DideDorHttpTransfer& operator=(const DideDorHttpTransfer&) = delete;

    // The one key under which setValue() replaces the current request.
    static constexpr std::string_view kCurrentRequestKey = "currentRequest";

    CURL* handle() const { return easy_; }
    const std::string& body() const { return body_; }
    // Bytes of the answer's body kept so far.
    size_t answerBytesKept() const { return answerBody_.size(); }

    // A copy of the current request, taken under its lock.
    DideDorHttpRequest currentRequest() const;
    // Replaces the value stored under `key`. Only kCurrentRequestKey can be replaced; any other
    // key throws std::invalid_argument and changes nothing.
    void setValue(const DideDorHttpRequest& request, std::string_view key);

    // After libcurl reported the transfer done with `result`: the answer, or the error instead.
    std::optional<DideDorHttpResponse> response(CURLcode result) const;
    std::optional<DideDorApiError> error(CURLcode result) const;
    // The absolute target of a redirect answer, if this answer is one.
    std::optional<std::string> redirectTarget() const;

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    // Whether the headers just completed announce a body beyond the cap, as it will be delivered.
    bool announcesTooLargeBody() const;
    // The status of the answer last begun, 0 before any.
    long statusCode() const;
    // Whether the transfer connected to the host, whatever happened after.
    bool reachedHost() const;
    // A failed transfer's answer still counts: its caller acts on the status, which came whole.
    bool standsOnItsStatus() const { return answerUse_ == AnswerUse::status && finalHeadersEnded_; }
    // Ends the transfer once no byte moved for the request's timeout.
    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

    const LibcurlFunctions& curl_;
    mutable std::mutex requestLock_;
    DideDorHttpRequest request_;
    // The sent request's timeout, kept apart so that a replaced request does not change it.
    const double silenceLimitSeconds_;
    const size_t maxAnswerBytes_;
    const AnswerUse answerUse_;
    const DideDorSilenceClock clock_;
    const std::string body_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    DideDorHttpHeaders answerHeaders_;
    std::string answerBody_;
    curl_off_t bytesMoved_ = 0;
    std::chrono::steady_clock::time_point lastProgress_;
    bool silenceExceeded_ = false;
    bool answerTooLarge_ = false;
    // Every header of an answer that is not an interim (1xx) one has come.
    bool finalHeadersEnded_ = false;
};

}  // namespace didedor
