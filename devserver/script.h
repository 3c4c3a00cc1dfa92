#pragma once
// Scripted answers and the record of what arrived: the two halves of the control API.

#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::devserver {

// How a successful rewrite stream is bent. Piece counts are 0-based positions in the stream of
// rewritten pieces: "after 2" means after the second piece was written.
struct StreamQuirks {
    bool crlf = false;                  // lines end with CR LF instead of LF
    bool noSpaceAfterData = false;      // "data:{…}" instead of "data: {…}"
    bool extraLines = false;            // a comment, "retry:", "event:" and "id:" lines around the events
    bool malformedLines = false;        // before the first piece: invalid JSON, empty choices, an empty
                                        // delta, "[DONE]" with trailing text, a number
    bool omitDone = false;              // the body ends without "[DONE]"
    std::optional<int> doneAfter;       // "[DONE]" after this many pieces; the rest still follows
    bool splitUtf8 = false;             // each event holding a multi-byte character is written in two
                                        // writes 25 ms apart, split inside that character
    std::size_t oversizeLineBytes = 0;  // one extra event first, whose content is this many "x"
    std::optional<int> stallAfter;      // stop after this many pieces until released or the client leaves
    std::optional<int> truncateAfter;   // cut the connection after this many pieces
    std::optional<int> words;           // this many pieces: the rewrite's own, again and again, or its first
    std::optional<std::vector<std::string>> lines;  // raw lines written instead of the generated events
};

// One scripted answer. status, body, drop, raw or redirect replace the endpoint's own answer;
// without them the endpoint answers as usual, after the delay and the hold, with the Retry-After
// header and, for the rewrite stream, the quirks.
struct ScriptedResponse {
    std::optional<int> status;
    std::optional<std::string> body;
    std::string contentType = "application/json";
    std::optional<std::string> retryAfter;
    std::chrono::milliseconds delay{0};
    bool hold = false;                    // answer only once released (after the delay)
    bool drop = false;                    // close the connection without answering
    std::optional<std::string> raw;       // sent instead of any answer; then the connection closes
    std::optional<std::string> redirect;  // Location; the status defaults to 302
    bool chunked = false;                 // the body goes out in chunks, without a Content-Length
    // With chunked: the connection ends after this many bytes of the body, without its end.
    std::optional<std::size_t> cutAfter;
    StreamQuirks stream;

    bool replacesAnswer() const { return status || body || drop || raw || redirect; }
};

// Throws nlohmann::json::exception for members of the wrong type.
ScriptedResponse scriptedResponseFromJson(const nlohmann::json& json);

// Queues of scripted answers by exact path, used first in, first out.
class ScriptBook {
public:
    void add(const std::string& path, std::vector<ScriptedResponse> responses);
    std::optional<ScriptedResponse> next(const std::string& path);
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<ScriptedResponse>> queues_;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;    // decoded query items (the first of a repeated name)
    std::map<std::string, std::string> headers;  // names in lower case; repeated headers joined by ", "
    std::string body;
    // When it arrived, on this process's steady clock (for benchmarks that time a program's requests).
    std::chrono::steady_clock::time_point receivedAt;

    // The header's value, or an empty text; the name in any case.
    std::string header(std::string name) const;
};

nlohmann::json toJson(const RecordedRequest& request);

// Keeps the latest requests; a long manual run forgets the oldest.
class RequestLog {
public:
    static constexpr std::size_t capacity = 10000;

    void record(const httplib::Request& request);
    // In arrival order; an empty path means every request.
    std::vector<RecordedRequest> requests(const std::string& path = {}) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<RecordedRequest> requests_;
};

}  // namespace tavlen::devserver
