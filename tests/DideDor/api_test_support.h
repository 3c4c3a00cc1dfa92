// The HTTP client's tests: a live service double, a client pointed at it, and waits for
// completions that give up after a bounded time instead of hanging a test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/api.h"
#include "devserver/devserver.h"
#include "tests/DideDor/hang_limit.h"

namespace didedor::testing {

// The silence clock of the tests' clients. It stands still: no answer of the double times out
// while a busy machine keeps the double or the client from running, as how soon answers come is no
// part of these tests (those that time a connection's silence bring a clock of their own).
inline std::chrono::steady_clock::time_point standingClock() {
    return {};
}

// Values published from other threads, waited for with a bound. Copies share what they record: a
// callback handed to the SDK holds a copy, never a reference into the test's stack, so a test
// whose wait gives up and returns leaves no thread writing to what it freed.
template <typename T>
class Recorder {
public:
    void add(T value) const {
        std::lock_guard lock(state_->mutex);
        state_->values.push_back(std::move(value));
        state_->changed.notify_all();
    }
    // The values once there are at least `count`; fails the test when they do not come in time.
    std::vector<T> waitFor(size_t count) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait_for(lock, kHangLimit, [&] { return state_->values.size() >= count; })) {
            ADD_FAILURE() << "expected " << count << " values, got " << state_->values.size();
        }
        return state_->values;
    }
    std::vector<T> values() const {
        std::lock_guard lock(state_->mutex);
        return state_->values;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<T> values;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One value handed over from another thread; copies share it, as a Recorder's do.
template <typename T>
class Awaited {
public:
    void set(T value) const { values_.add(std::move(value)); }
    // The value; fails the test and returns nothing when none came in time.
    std::optional<T> wait() const {
        const std::vector<T> values = values_.waitFor(1);
        return values.empty() ? std::nullopt : std::optional<T>(values.back());
    }
    int calls() const { return static_cast<int>(values_.values().size()); }

private:
    Recorder<T> values_;
};

struct JsonOutcome {
    std::optional<nlohmann::json> json;
    std::optional<DideDorApiError> error;
};

inline DideDorApi::JsonCompletion completeInto(const Awaited<JsonOutcome>& outcome) {
    return [outcome](std::optional<nlohmann::json> json, std::optional<DideDorApiError> error) {
        outcome.set({std::move(json), std::move(error)});
    };
}

// Scripted answers of the service double.
inline tavlen::devserver::ScriptedResponse answer(int status, std::optional<std::string> retryAfter = {}) {
    tavlen::devserver::ScriptedResponse response;
    response.status = status;
    response.retryAfter = std::move(retryAfter);
    return response;
}
inline tavlen::devserver::ScriptedResponse answerBody(int status, std::string body) {
    auto response = answer(status);
    response.body = std::move(body);
    return response;
}
// An answer of `bytes` bytes whose size only its end tells: no Content-Length announces it.
inline tavlen::devserver::ScriptedResponse unannouncedAnswer(int status, size_t bytes) {
    auto response = answerBody(status, std::string(bytes, 'x'));
    response.chunked = true;
    return response;
}
// An answer of `bytes` bytes whose connection ends after `sent` of them, before the body's end.
inline tavlen::devserver::ScriptedResponse brokenOffAnswer(int status, size_t bytes, size_t sent) {
    auto response = unannouncedAnswer(status, bytes);
    response.cutAfter = sent;
    return response;
}
inline tavlen::devserver::ScriptedResponse droppedConnection() {
    tavlen::devserver::ScriptedResponse response;
    response.drop = true;
    return response;
}
// Text no HTTP client reads as an answer, after which the connection closes.
inline tavlen::devserver::ScriptedResponse rawAnswer(std::string bytes) {
    tavlen::devserver::ScriptedResponse response;
    response.raw = std::move(bytes);
    return response;
}
inline tavlen::devserver::ScriptedResponse redirectTo(std::string location, int status = 307) {
    auto response = answer(status);
    response.redirect = std::move(location);
    return response;
}
inline tavlen::devserver::ScriptedResponse delayedBy(std::chrono::milliseconds delay) {
    tavlen::devserver::ScriptedResponse response;
    response.delay = delay;
    return response;
}

inline DideDorEvent makeEvent(std::string name, nlohmann::json properties = nlohmann::json::object()) {
    return DideDorEvent(std::move(name), "user-42", std::move(properties), std::chrono::system_clock::now(),
                        TimeBasedEpochGenerator::shared().v7());
}

class ApiTest : public ::testing::Test {
protected:
    static constexpr char kToken[] = "tok_test_token";

    void SetUp() override { server.start(); }

    std::shared_ptr<DideDorApi> makeApi(const std::function<void(DideDorConfig&)>& adjust = {},
                                        double timeout = 10,
                                        DideDorSilenceClock silenceClock = standingClock) {
        config = std::make_shared<DideDorConfig>(kToken, server.baseUrl());
        if (adjust) {
            adjust(*config);
        }
        return std::make_shared<DideDorApi>(config, timeout, std::move(silenceClock));
    }

    DideDorUploadInfo uploadBatch(DideDorApi& api, const std::vector<DideDorEvent>& events) {
        const Awaited<DideDorUploadInfo> info;
        api.batch(events, [info](DideDorUploadInfo result) { info.set(std::move(result)); });
        return info.wait().value_or(DideDorUploadInfo{});
    }

    void script(const std::string& path, std::vector<tavlen::devserver::ScriptedResponse> responses) {
        server.control().script(path, std::move(responses));
    }

    tavlen::devserver::DevServer server;
    std::shared_ptr<DideDorConfig> config;
};

}  // namespace didedor::testing
