// The SDK's small persisted values, one JSON file per key inside one folder per project token:
// $XDG_DATA_HOME/<app identifier>/<project token>/. Every write replaces its file atomically, so
// a crash leaves the old value or the new one. The keys every event reads are answered from
// memory after their first read (see StorageMemo).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DideDor/core/storage_key.h"
#include "DideDor/core/storage_memo.h"
#include "DideDor/platform/files.h"

namespace didedor {

class DideDorConfig;

// A key file's value, or why there is none. An unreadable file is one whose read failed for a
// reason that may pass (no file descriptors left, permissions, I/O): the stored value may still be
// there, so a caller must neither take it as absent nor write a new value over it.
template <typename T>
struct StoredValue {
    std::optional<T> value;
    bool unreadable = false;

    bool isAbsent() const { return !value && !unreadable; }
};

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

    StoredValue<std::string> readData(StorageKey key) const;
    // A file that cannot be parsed reads as absent and is removed.
    StoredValue<nlohmann::json> readJSON(StorageKey key);
    // The value a caller is about to change and write back: as readJSON, but an absent file, or a
    // value `accepts` refuses, reads as an empty object.
    StoredValue<nlohmann::json> readObjectToChange(StorageKey key, bool (*accepts)(const nlohmann::json&));
    StoredValue<std::string> readString(StorageKey key);
    StoredValue<bool> readBool(StorageKey key);

    // The same reads where an unreadable file and an absent one both give nothing.
    std::optional<std::string> getData(StorageKey key) const { return readData(key).value; }
    // Absent contents delete the key's file. True when the file holds the contents; with
    // keepExisting, false and nothing written when the key already has a file.
    bool setData(StorageKey key, const std::optional<std::string>& contents,
                 WriteMode mode = WriteMode::replace);

    std::optional<nlohmann::json> getJSON(StorageKey key) { return readJSON(key).value; }
    // The value of a key kept in memory (see StorageMemo), parsed once and shared, unchanged, until
    // the key is written; null when there is none or it cannot be read.
    std::shared_ptr<const nlohmann::json> sharedJSON(StorageKey key);
    // Objects and arrays are written as they are; any other value as {"<file name>": value}. True
    // when the file now holds the value. A value that cannot be serialised removes the file, so no
    // stale value is read; one whose file would be larger than a read accepts is refused and leaves
    // the file as it was, as reading it back would fail and lose it with every value stored beside it.
    bool setJSON(StorageKey key, const nlohmann::json& value, WriteMode mode = WriteMode::replace);
    // Whether setJSON would store the value.
    bool canStore(StorageKey key, const nlohmann::json& value) const;

    std::optional<std::string> getString(StorageKey key) { return readString(key).value; }
    std::optional<bool> getBool(StorageKey key) { return readBool(key).value; }
    std::optional<int64_t> getNumber(StorageKey key);

    // Forgets identity, flags, groups and properties. The queues, the remote configuration, the
    // device id and the opt-out choice stay: signing out must not opt a user back in.
    void reset(bool keepAnonymousId);

    // The stored opt-out choice, else the configured one. A choice that cannot be read counts as
    // opted out: sending data the user may have refused is worse than missing some.
    bool resolvedOptOut(bool configured);

private:
    DideDorStorage(std::filesystem::path appFolder, size_t maxFileBytes);
    // The file setJSON writes for the value, or why it writes none.
    struct Serialised {
        std::optional<std::string> bytes;
        std::string error;
        // A value that cannot be serialised at all (not one too large): its file is removed.
        bool unserialisable = false;
    };
    Serialised serialise(StorageKey key, const nlohmann::json& value) const;
    StoredValue<std::string> readFile(StorageKey key) const;
    // Deletes the key's file.
    void removeFile(StorageKey key);
    void moveOlderFiles(const std::filesystem::path& base) const;
    // Moves the records of an old-layout queue into the current folder; false for other keys.
    bool mergeQueuedRecords(StorageKey key, const std::filesystem::path& oldPath) const;
    // The member named by the key's file name of a wrapped scalar: {"<file name>": value}.
    StoredValue<nlohmann::json> readWrapped(StorageKey key);

    const std::filesystem::path appFolder_;
    // Reads refuse larger files, so writes do too.
    const size_t maxFileBytes_;
    mutable StorageMemo memo_;
};

}  // namespace didedor
