// DideDorRemoteConfig against the live service double, with a private data folder.
#pragma once

#include <gtest/gtest.h>

#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/remote_config.h"
#include "tests/DideDor/api_test_support.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {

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

    // Built with the fixture's configuration and, unless the test brings its own, a client of the
    // double; every main-queue block and notification is recorded.
    std::shared_ptr<DideDorRemoteConfig> makeRemoteConfig(
        DideDorRemoteConfig::PersonPropertiesProvider people = {},
        std::shared_ptr<DideDorApi> api = nullptr) {
        if (!api) {
            api = std::make_shared<DideDorApi>(config, 10, standingClock);
        }
        return DideDorRemoteConfig::create(
            config, storage, api, std::move(people), nullptr,
            {[calls = mainQueueCalls](std::function<void()> work) {
                 calls.add(0);
                 work();
             },
             [told = notifications](std::string_view name) { told.add(std::string(name)); }});
    }

    std::string remoteConfigPath() const { return std::string("/array/") + kToken + "/config"; }

    // Reloads and waits for the callback.
    FlagsValue reload(DideDorRemoteConfig& remoteConfig) {
        const Awaited<FlagsValue> result;
        remoteConfig.reloadFeatureFlags([result](FlagsValue flags) { result.set(std::move(flags)); });
        return result.wait().value_or(std::nullopt);
    }

    TempDataHome home;
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<DideDorStorageManager> identity;
    Recorder<int> mainQueueCalls;
    Recorder<std::string> notifications;
};

}  // namespace didedor::testing
