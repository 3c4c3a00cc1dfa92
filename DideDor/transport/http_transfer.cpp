/*
 * Carries one HTTP request on a libcurl easy handle and turns its outcome into a response or an
 * error. The constructor sets the options; while the transfer runs, libcurl calls the static
 * callbacks with the object's address, and they gather headers and body and note why they broke it
 * off. Afterwards the result code is passed to `response` and `error`, which both ask
 * standsOnItsStatus, so a broken body can still count as an answer. The object must stay at its
 * address while the handle lives, as libcurl holds pointers into it.
 */
#include "DideDor/transport/http_transfer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace didedor {

namespace {

// The codes caused by the transfer's own callbacks, such as CURLE_WRITE_ERROR, fall to `unknown`;
// `error` looks at the callbacks' flags before it comes here.
int urlErrorCode(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return DideDorUrlErrorCode::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return DideDorUrlErrorCode::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return DideDorUrlErrorCode::cannotConnectToHost;
        case CURLE_URL_MALFORMAT:
            return DideDorUrlErrorCode::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return DideDorUrlErrorCode::unsupportedURL;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return DideDorUrlErrorCode::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return DideDorUrlErrorCode::badServerResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return DideDorUrlErrorCode::httpTooManyRedirects;
        default:
            return DideDorUrlErrorCode::unknown;
    }
}

// A line of only spaces and line ends becomes empty, by which onHeader knows the end of the
// headers.
std::string trimmedLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return std::string(text);
}

}  // namespace

// The limits are copied out of the request, so the callbacks read them without requestLock_ and a
// later setValue does not change them.
DideDorHttpTransfer::DideDorHttpTransfer(const LibcurlFunctions& curl, DideDorHttpRequest request,
                                         std::string body, const DideDorHttpHeaders& sessionHeaders,
                                         DideDorSilenceClock clock)
    : curl_(curl),
      request_(std::move(request)),
      silenceLimitSeconds_(request_.timeoutSeconds),
      maxAnswerBytes_(request_.maxAnswerBytes),
      answerUse_(request_.answerUse),
      clock_(std::move(clock)),
      body_(std::move(body)),
      easy_(curl.easy_init()) {
    // Merged in a copy, so currentRequest returns the request without the session's headers.
    DideDorHttpHeaders headers = request_.headers;
    for (const auto& [name, value] : sessionHeaders) {
        // The request's own header wins over the session's, whatever the case of the name.
        if (!headerValue(headers, name)) {
            headers.emplace_back(name, value);
        }
    }
    // libcurl decodes compressed answers only when it asked for them itself.
    if (const auto accepted = headerValue(headers, "Accept-Encoding")) {
        curl_.easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, accepted->c_str());
        // Taken off the list, as libcurl writes this header itself from the option above.
        removeHeader(headers, "Accept-Encoding");
    }
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's spelling of a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_.slist_append(headerList_, line.c_str());
    }
    // Large bodies would otherwise wait for a "100 Continue" that many servers never send.
    headerList_ = curl_.slist_append(headerList_, "Expect:");

    curl_.easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    // Another scheme fails with CURLE_UNSUPPORTED_PROTOCOL, also when a redirect led to it.
    curl_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect has to end the transfer as an answer, since the session follows it by hand.
    curl_.easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would affect the whole process and not
    // just this thread.
    curl_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    if (request_.method == "GET") {
        curl_.easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        curl_.easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        // libcurl keeps this pointer without copying the data, so body_ must not change until the
        // transfer is over.
        curl_.easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
        curl_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
    // The timeout is the longest silence, not the whole transfer: a large upload on a slow link
    // may take longer as long as bytes keep moving (onProgress watches for the silence).
    const auto timeoutMs = static_cast<long>(std::ceil(silenceLimitSeconds_ * 1000));
    curl_.easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // Progress calls are off by default; without this line onProgress would never run.
    curl_.easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_.easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &DideDorHttpTransfer::onProgress);
    curl_.easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // Silence counts from here, before the first byte has moved.
    lastProgress_ = clock_();
    curl_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &DideDorHttpTransfer::onBody);
    curl_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &DideDorHttpTransfer::onHeader);
    curl_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_.easy_setopt(easy_, CURLOPT_PRIVATE, this);
}

DideDorHttpTransfer::~DideDorHttpTransfer() {
    // The handle still refers to the header list, so it goes first.
    curl_.easy_cleanup(easy_);
    curl_.slist_free_all(headerList_);
}

DideDorHttpRequest DideDorHttpTransfer::currentRequest() const {
    std::lock_guard lock(requestLock_);
    return request_;
}

// Changes what currentRequest returns, and so what a followed redirect starts from. The options
// already given to libcurl stay as they are.
void DideDorHttpTransfer::setValue(const DideDorHttpRequest& request, std::string_view key) {
    if (key != kCurrentRequestKey) {
        throw std::invalid_argument("a transfer has no settable value for the key \"" + std::string(key) +
                                    "\"");
    }
    // Copied before locking, so only the move happens under the lock.
    DideDorHttpRequest replacement = request;
    std::lock_guard lock(requestLock_);
    request_ = std::move(replacement);
}

// A count short of what libcurl handed over makes it end the transfer with CURLE_WRITE_ERROR.
size_t DideDorHttpTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<DideDorHttpTransfer*>(self);
    const size_t bytes = size * count;
    // Cannot wrap around, as the body never grows beyond the maximum. With a maximum of 100, 90
    // bytes held and 20 arriving, `room` is 10: `status` keeps those 10, `wholeBody` adds none,
    // and both end the transfer.
    const size_t room = transfer->maxAnswerBytes_ - transfer->answerBody_.size();
    if (bytes > room) {
        if (transfer->answerUse_ == AnswerUse::status) {
            transfer->answerBody_.append(data, room);
        }
        transfer->answerTooLarge_ = true;
        return 0;
    }
    transfer->answerBody_.append(data, bytes);
    return bytes;
}

bool DideDorHttpTransfer::announcesTooLargeBody() const {
    // A compressed body's length is not the length it is decoded to; the decoded bytes are counted.
    const auto encoding = headerValue(answerHeaders_, "Content-Encoding");
    const auto length = headerValue(answerHeaders_, "Content-Length");
    if ((encoding && *encoding != "identity") || !length) {
        return false;
    }
    uint64_t announced = 0;
    const auto [end, failure] = std::from_chars(length->data(), length->data() + length->size(), announced);
    // The whole value must be one number that fits. Anything else gives false and leaves the
    // decision to the byte count in onBody.
    return failure == std::errc() && end == length->data() + length->size() && announced > maxAnswerBytes_;
}

size_t DideDorHttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<DideDorHttpTransfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim answer's headers are not the final answer's.
        transfer->answerHeaders_.clear();
        transfer->finalHeadersEnded_ = false;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Split at the first colon, so a value such as an address with a port keeps its own.
        transfer->answerHeaders_.emplace_back(trimmedLine(line.substr(0, colon)),
                                              trimmedLine(line.substr(colon + 1)));
    } else if (trimmedLine(line).empty()) {
        // The blank line after a 1xx answer leaves this false, since another status line follows.
        transfer->finalHeadersEnded_ = transfer->statusCode() >= 200;
        // Fails before any of the body is fetched. With `status` the transfer goes on, and onBody
        // cuts the body at the cap.
        if (transfer->answerUse_ == AnswerUse::wholeBody && transfer->announcesTooLargeBody()) {
            transfer->answerTooLarge_ = true;
            return 0;
        }
    }
    return size * count;
}

// 0 means that no status has arrived or that it could not be read.
long DideDorHttpTransfer::statusCode() const {
    long status = 0;
    return curl_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK ? status : 0;
}

int DideDorHttpTransfer::onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t,
                                    curl_off_t sent) {
    auto* transfer = static_cast<DideDorHttpTransfer*>(self);
    const auto now = transfer->clock_();
    // Bytes in either direction count as a sign of life and restart the silence.
    if (received + sent != transfer->bytesMoved_) {
        transfer->bytesMoved_ = received + sent;
        transfer->lastProgress_ = now;
        return 0;
    }
    const std::chrono::duration<double> silence = now - transfer->lastProgress_;
    // Strictly longer: with a limit of 10 s, exactly 10 s passes and 10.1 s breaks off. libcurl
    // calls this even while nothing moves, so a dead connection is noticed.
    transfer->silenceExceeded_ = silence.count() > transfer->silenceLimitSeconds_;
    return transfer->silenceExceeded_ ? 1 : 0;
}

std::optional<DideDorHttpResponse> DideDorHttpTransfer::response(CURLcode result) const {
    if (result != CURLE_OK && !standsOnItsStatus()) {
        return std::nullopt;
    }
    const long status = statusCode();
    // Without a status there is no HTTP answer to hand out, even if libcurl reports success.
    if (status == 0) {
        return std::nullopt;
    }
    return DideDorHttpResponse{status, answerHeaders_, answerBody_};
}

std::optional<DideDorApiError> DideDorHttpTransfer::error(CURLcode result) const {
    if (result == CURLE_OK || standsOnItsStatus()) {
        return std::nullopt;
    }
    // The flags come before the result code, which would only say that a callback ended the
    // transfer.
    if (silenceExceeded_) {
        return DideDorApiError::transport(DideDorUrlErrorCode::timedOut, "the request timed out");
    }
    if (answerTooLarge_) {
        return DideDorApiError::transport(
            DideDorUrlErrorCode::dataLengthExceedsMaximum,
            "the answer was larger than " + std::to_string(maxAnswerBytes_) + " bytes");
    }
    std::string description = curl_.easy_strerror(result);
    // The buffer holds details of this failure when libcurl wrote any; strerror gives just the
    // general text of the code.
    if (errorText_[0] != '\0') {
        description += " (" + std::string(errorText_) + ")";
    }
    int code = urlErrorCode(result);
    // An address of a scheme the transfer refuses fails before it connects. Refused once the host
    // was reached, it is the answer no HTTP client reads (no status line, an HTTP version that does
    // not exist): the service's answer gone wrong, worth another try, not a request that can never
    // be formed.
    if (code == DideDorUrlErrorCode::unsupportedURL && reachedHost()) {
        code = DideDorUrlErrorCode::badServerResponse;
    }
    return DideDorApiError::transport(code, std::move(description));
}

bool DideDorHttpTransfer::reachedHost() const {
    char* address = nullptr;
    // libcurl reports an empty address as long as no connection was made.
    return curl_.easy_getinfo(easy_, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr &&
           address[0] != '\0';
}

// With following turned off, libcurl still works out the absolute address the redirect points to;
// there is none when the answer has no Location header.
std::optional<std::string> DideDorHttpTransfer::redirectTarget() const {
    char* target = nullptr;
    if (curl_.easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr) {
        return std::nullopt;
    }
    // Copied, because the text belongs to the easy handle and goes away with it.
    return std::string(target);
}

}  // namespace didedor
