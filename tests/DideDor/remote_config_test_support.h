// DideDorRemoteConfig against the live service double, with a private data folder.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/remote_config.h"
#include "tests/DideDor/api_test_support.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {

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

using FlagsValue = std::optional<nlohmann::json>;

class RemoteConfigTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        makeApi();
        storage = DideDorStorage::open(*config);
        identity = std::make_shared<DideDorStorageManager>(storage, *config);
        config->storageManager = identity;
    }

    // Built with the fixture's configuration; every main-queue block and notification is recorded.
    std::shared_ptr<DideDorRemoteConfig> makeRemoteConfig(
        DideDorRemoteConfig::PersonPropertiesProvider people = {}) {
        auto api = std::make_shared<DideDorApi>(config);
        return DideDorRemoteConfig::create(
            config, storage, api, std::move(people), nullptr,
            {[this](std::function<void()> work) {
                 mainQueueCalls.add(0);
                 work();
             },
             [this](std::string_view name) { notifications.add(std::string(name)); }});
    }

    std::string remoteConfigPath() const { return std::string("/array/") + kToken + "/config"; }

    // Reloads and waits for the callback.
    FlagsValue reload(DideDorRemoteConfig& remoteConfig) {
        Awaited<FlagsValue> result;
        remoteConfig.reloadFeatureFlags([&result](FlagsValue flags) { result.set(std::move(flags)); });
        return result.wait().value_or(std::nullopt);
    }

    TempDataHome home;
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<DideDorStorageManager> identity;
    Recorder<int> mainQueueCalls;
    Recorder<std::string> notifications;
};

}  // namespace didedor::testing
