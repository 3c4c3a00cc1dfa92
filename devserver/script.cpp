/*
 * Reads scripted answers out of control JSON, queues them by path and keeps a bounded record of
 * incoming requests. A script passes from scriptedResponseFromJson into ScriptBook::add, and
 * ScriptBook::next then hands out each entry once. RequestLog::record copies a request into a
 * RecordedRequest with normalised header names, which RecordedRequest::header and toJson read
 * later. ScriptBook and RequestLog each guard their own container with their own mutex and return
 * copies or moved-out values, so a caller holds nothing that a later clear could invalidate.
 */
#include "devserver/script.h"

#include <algorithm>
#include <cctype>

#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
    // values, which a plain char holding a non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

StreamQuirks quirksFromJson(const nlohmann::json& json) {
    StreamQuirks quirks;
    readMember(json, "crlf", quirks.crlf);
    readMember(json, "noSpaceAfterData", quirks.noSpaceAfterData);
    readMember(json, "extraLines", quirks.extraLines);
    readMember(json, "malformedLines", quirks.malformedLines);
    readMember(json, "omitDone", quirks.omitDone);
    readMember(json, "doneAfter", quirks.doneAfter);
    readMember(json, "splitUtf8", quirks.splitUtf8);
    readMember(json, "oversizeLineBytes", quirks.oversizeLineBytes);
    readMember(json, "stallAfter", quirks.stallAfter);
    readMember(json, "truncateAfter", quirks.truncateAfter);
    readMember(json, "words", quirks.words);
    readMember(json, "lines", quirks.lines);
    return quirks;
}

// The HTTP library files the connection's addresses among the request headers.
bool isConnectionDetail(const std::string& name) {
    const std::string lower = lowered(name);
    return lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port";
}

}  // namespace

ScriptedResponse scriptedResponseFromJson(const nlohmann::json& json) {
    ScriptedResponse response;
    readMember(json, "status", response.status);
    // A null body counts as absent, so it does not make replacesAnswer true. A JSON string is sent
    // as its bare text, while other values are serialised: "hi" becomes hi, and {"a":1} stays
    // {"a":1}.
    if (const auto body = json.find("body"); body != json.end() && !body->is_null()) {
        response.body = body->is_string() ? body->get<std::string>() : body->dump();
    }
    readMember(json, "contentType", response.contentType);
    readMember(json, "retryAfter", response.retryAfter);
    // The delay goes through a plain integer because the JSON library has no built-in conversion
    // to std::chrono::milliseconds.
    std::int64_t delayMs = 0;
    readMember(json, "delayMs", delayMs);
    response.delay = std::chrono::milliseconds(delayMs);
    readMember(json, "hold", response.hold);
    readMember(json, "drop", response.drop);
    readMember(json, "raw", response.raw);
    readMember(json, "redirect", response.redirect);
    readMember(json, "chunked", response.chunked);
    readMember(json, "cutAfter", response.cutAfter);
    // A stream member that is not an object is skipped, which leaves the default quirks in place.
    if (const auto stream = json.find("stream"); stream != json.end() && stream->is_object()) {
        response.stream = quirksFromJson(*stream);
    }
    return response;
}

// Repeated calls for one path append, so earlier scripts are used up first. The vector is taken by
// value, which lets its elements be moved into the queue.
void ScriptBook::add(const std::string& path, std::vector<ScriptedResponse> responses) {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[path];
    queue.insert(queue.end(), std::make_move_iterator(responses.begin()),
                 std::make_move_iterator(responses.end()));
}

std::optional<ScriptedResponse> ScriptBook::next(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto queue = queues_.find(path);
    // next leaves a drained queue in the map, so an empty queue has to be treated like an unknown
    // path.
    if (queue == queues_.end() || queue->second.empty()) {
        return std::nullopt;
    }
    // The front element is moved out before pop_front, which destroys it.
    ScriptedResponse response = std::move(queue->second.front());
    queue->second.pop_front();
    return response;
}

void ScriptBook::clear() {
    std::lock_guard lock(mutex_);
    queues_.clear();
}

// The name is lowered to match the keys that record stores. A missing header and one with an empty
// value both give an empty text.
std::string RecordedRequest::header(std::string name) const {
    const auto found = headers.find(lowered(std::move(name)));
    return found == headers.end() ? std::string() : found->second;
}

nlohmann::json toJson(const RecordedRequest& request) {
    return {{"method", request.method},
            {"path", request.path},
            {"query", request.query},
            {"headers", request.headers},
            {"body", request.body}};
}

// The entry is built before the mutex is taken, so copying a large body does not hold up other
// threads.
void RequestLog::record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.receivedAt = std::chrono::steady_clock::now();
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.body = request.body;
    for (const auto& [name, value] : request.params) {
        // emplace does not overwrite, so a repeated name keeps the value met first.
        recorded.query.emplace(name, value);
    }
    for (const auto& [name, value] : request.headers) {
        if (isConnectionDetail(name)) {
            continue;
        }
        // Lowering the name merges spellings such as X-Tag and x-tag into one key. When emplace
        // finds the key taken, the value is appended, so "a" and then "b" become "a, b".
        auto [header, added] = recorded.headers.emplace(lowered(name), value);
        if (!added) {
            header->second += ", " + value;
        }
    }
    std::lock_guard lock(mutex_);
    // Testing for equality is enough because this is the one place that adds entries, one at a
    // time: request 10001 pushes out the first.
    if (requests_.size() == capacity) {
        requests_.pop_front();
    }
    requests_.push_back(std::move(recorded));
}

std::vector<RecordedRequest> RequestLog::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(matching),
                 [&](const RecordedRequest& request) { return path.empty() || request.path == path; });
    return matching;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace tavlen::devserver
