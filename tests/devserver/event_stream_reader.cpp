/*
 * Turns the raw text of an event stream into pieces and an end flag, and gives the tests their
 * server, client and rewrite call. A test usually posts through the fixture, passes the body to
 * the reader and compares the joined text. The reader keeps no state between calls, so a test may
 * run it again on a growing body. The fixture's client exists only once SetUp has started the
 * server.
 */
#include "tests/devserver/event_stream_reader.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace tavlen::devserver::testing {

// Adds nothing between pieces, so any spaces must already be in them.
std::string StreamReading::text() const {
    std::string joined;
    for (const std::string& piece : pieces) {
        joined += piece;
    }
    return joined;
}

StreamReading readEventStream(const std::string& body) {
    StreamReading reading;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("data:", 0) != 0) {
            continue;
        }
        // Position 5 is just past "data:". For "data:  {}" start is 7 and end is 8, which gives
        // "{}". With only blanks after the colon start is npos and the payload is empty.
        const std::size_t start = line.find_first_not_of(" \t", 5);
        const std::size_t end = line.find_last_not_of(" \t");
        const std::string payload = start == std::string::npos ? "" : line.substr(start, end - start + 1);
        if (payload == "[DONE]") {
            reading.sawDone = true;
            break;
        }
        // With exceptions off, broken JSON gives a discarded value, which is not an object and is
        // skipped below.
        const nlohmann::json event = nlohmann::json::parse(payload, nullptr, false);
        if (!event.is_object() || !event.contains("choices") || !event["choices"].is_array() ||
            event["choices"].empty()) {
            continue;
        }
        std::string piece;
        // delta comes last so that its text wins when both are present.
        for (const char* holder : {"message", "delta"}) {
            const nlohmann::json part = event["choices"][0].value(holder, nlohmann::json::object());
            if (part.is_object() && part.contains("content") && part["content"].is_string()) {
                piece = part["content"].get<std::string>();
            }
        }
        if (!piece.empty()) {
            reading.pieces.push_back(piece);
        }
    }
    return reading;
}

httplib::Client patientClient(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    return client;
}

void DevServerTest::SetUp() {
    http = std::make_unique<httplib::Client>(patientClient(server.start()));
}

httplib::Result DevServerTest::rewrite(const std::string& token, const std::string& input,
                                       const std::string& tone) {
    const nlohmann::json body = {{"input", input}, {"tone", tone}, {"stream", true}};
    return http->Post("/api/rewrite", bearer(token), body.dump(), "application/json");
}

}  // namespace tavlen::devserver::testing
