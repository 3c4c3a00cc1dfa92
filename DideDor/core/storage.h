// The SDK's small persisted values, one JSON file per key inside one folder per project token:
// $XDG_DATA_HOME/<app identifier>/<project token>/. Every write replaces its file atomically, so
// a crash leaves the old value or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/core/storage_key.h"

namespace didedor {

class DideDorConfig;

// Tokens that name a folder inside the storage base and nothing else: not empty, not ".", no
// "/", no "..", no NUL or other control characters.
bool isSafeProjectToken(std::string_view token);

class DideDorStorage {
public:
    // Nothing when the configuration's project token is not safe as a folder name.
    static std::shared_ptr<DideDorStorage> open(const DideDorConfig& config);
    // The folder that holds the per-token folders: <data home>/<app identifier>.
    static std::filesystem::path baseFolder();

    const std::filesystem::path& appFolderUrl() const { return appFolder_; }
    std::filesystem::path url(StorageKey key) const;

    std::optional<std::string> getData(StorageKey key) const;
    // Absent contents delete the key's file.
    void setData(StorageKey key, const std::optional<std::string>& contents);

    // A file that cannot be parsed reads as absent and is removed.
    std::optional<nlohmann::json> getJSON(StorageKey key);
    // Objects and arrays are written as they are; any other value as {"<file name>": value}.
    void setJSON(StorageKey key, const nlohmann::json& value);

    std::optional<std::string> getString(StorageKey key);
    std::optional<bool> getBool(StorageKey key);
    std::optional<int64_t> getNumber(StorageKey key);

    // Forgets identity, flags, groups and properties. The queues, the remote configuration, the
    // device id and the opt-out choice stay: signing out must not opt a user back in.
    void reset(bool keepAnonymousId);

private:
    explicit DideDorStorage(std::filesystem::path appFolder);
    void moveOlderFiles(const std::filesystem::path& base) const;
    // Moves the records of an old-layout queue into the current folder; false for other keys.
    bool mergeQueuedRecords(StorageKey key, const std::filesystem::path& oldPath) const;
    // The member named by the key's file name of a wrapped scalar: {"<file name>": value}.
    std::optional<nlohmann::json> getWrapped(StorageKey key);

    const std::filesystem::path appFolder_;
};

}  // namespace didedor
