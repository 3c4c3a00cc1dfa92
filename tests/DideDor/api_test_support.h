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

namespace didedor::testing {

inline constexpr auto kCompletionTimeout = std::chrono::seconds(20);

// Values published from other threads, waited for with a bound.
template <typename T>
class Recorder {
public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        changed_.notify_all();
    }
    // The values once there are at least `count`; fails the test when they do not come in time.
    std::vector<T> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kCompletionTimeout, [&] { return values_.size() >= count; })) {
            ADD_FAILURE() << "expected " << count << " values, got " << values_.size();
        }
        return values_;
    }
    std::vector<T> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// One value handed over from another thread.
template <typename T>
class Awaited {
public:
    void set(T value) { values_.add(std::move(value)); }
    // The value; fails the test and returns nothing when none came in time.
    std::optional<T> wait() {
        const std::vector<T> values = values_.waitFor(1);
        return values.empty() ? std::nullopt : std::optional<T>(values.back());
    }
    int calls() { return static_cast<int>(values_.values().size()); }

private:
    Recorder<T> values_;
};

struct JsonOutcome {
    std::optional<nlohmann::json> json;
    std::optional<DideDorApiError> error;
};

inline DideDorApi::JsonCompletion completeInto(Awaited<JsonOutcome>& outcome) {
    return [&outcome](std::optional<nlohmann::json> json, std::optional<DideDorApiError> error) {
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
inline tavlen::devserver::ScriptedResponse droppedConnection() {
    tavlen::devserver::ScriptedResponse response;
    response.drop = true;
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
                                        DideDorSilenceClock silenceClock = std::chrono::steady_clock::now) {
        config = std::make_shared<DideDorConfig>(kToken, server.baseUrl());
        if (adjust) {
            adjust(*config);
        }
        return std::make_shared<DideDorApi>(config, timeout, std::move(silenceClock));
    }

    DideDorUploadInfo uploadBatch(DideDorApi& api, const std::vector<DideDorEvent>& events) {
        Awaited<DideDorUploadInfo> info;
        api.batch(events, [&info](DideDorUploadInfo result) { info.set(std::move(result)); });
        return info.wait().value_or(DideDorUploadInfo{});
    }

    void script(const std::string& path, std::vector<tavlen::devserver::ScriptedResponse> responses) {
        server.control().script(path, std::move(responses));
    }

    tavlen::devserver::DevServer server;
    std::shared_ptr<DideDorConfig> config;
};

}  // namespace didedor::testing
