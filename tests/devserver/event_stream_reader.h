#pragma once
// Reads a rewrite stream the way the app's client does: "data:" lines only, the payload trimmed of
// spaces and tabs, "[DONE]" ends it, pieces from choices[0].delta.content or else
// choices[0].message.content, anything else skipped.
// It also fixes the test fixture every devserver test uses.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devserver/devserver.h"

namespace tavlen::devserver::testing {

struct StreamReading {
    std::vector<std::string> pieces;
    bool sawDone = false;

    std::string text() const;
};

StreamReading readEventStream(const std::string& body);

// A client of 127.0.0.1:port that waits long enough for a sanitizer build on a busy machine.
httplib::Client patientClient(int port);

// Midday, 1 March 2025, UTC.
inline const TimePoint fixedNow = std::chrono::system_clock::from_time_t(1740830400);

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override;

    httplib::Headers bearer(const std::string& token) const { return {{"Authorization", "Bearer " + token}}; }
    std::string token() { return server.control().issueSession().token; }
    httplib::Result rewrite(const std::string& token, const std::string& input, const std::string& tone);

    std::atomic<TimePoint> now{fixedNow};
    DevServer server{{.wordPace = std::chrono::milliseconds(0), .clock = [this] { return now.load(); }}};
    std::unique_ptr<httplib::Client> http;
};

}  // namespace tavlen::devserver::testing
