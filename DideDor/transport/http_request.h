// One HTTP request and its answer as the SDK's session carries them. Header names compare without
// regard to case, as HTTP has it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace didedor {

using DideDorHttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, ignoring case.
std::optional<std::string> headerValue(const DideDorHttpHeaders& headers, std::string_view name);
// Replaces every header of that name (ignoring case) by one with this value.
void setHeaderValue(DideDorHttpHeaders& headers, std::string_view name, std::string value);
void removeHeader(DideDorHttpHeaders& headers, std::string_view name);

// What the caller acts on, and so what an answer whose body is longer than the request keeps, or
// breaks off, means.
enum class AnswerUse {
    // The whole body: the request fails, as a part of the body would mislead.
    wholeBody,
    // The status, the body being read only to tell about it: once the final answer's headers are
    // in, the answer stands, with the body as far as it came or cut at the cap (reading stops
    // there), whatever then befalls the body (cut short, undecodable, silent).
    status,
};

struct DideDorHttpRequest {
    std::string method = "GET";
    std::string url;
    DideDorHttpHeaders headers;
    double timeoutSeconds = 10;  // the longest silence on the connection before it fails
    // The most bytes of answer body the request keeps, so that a broken or hostile host cannot
    // fill the memory. Callers set what they can use of an answer, and what they act on.
    size_t maxAnswerBytes = size_t{4} << 20;
    AnswerUse answerUse = AnswerUse::wholeBody;

    std::optional<std::string> value(std::string_view name) const { return headerValue(headers, name); }
    void setValue(std::string_view name, std::string headerValue) {
        setHeaderValue(headers, name, std::move(headerValue));
    }
};

// What a session reads the time from when it measures a connection's silence.
using DideDorSilenceClock = std::function<std::chrono::steady_clock::time_point()>;

struct DideDorHttpResponse {
    int64_t statusCode = 0;
    DideDorHttpHeaders headers;
    std::string body;  // decoded when the service compressed it

    std::optional<std::string> value(std::string_view name) const { return headerValue(headers, name); }
};

}  // namespace didedor
