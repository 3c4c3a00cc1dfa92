#include "DideDor/integrations/app_version_store.h"

#include <string>

#include "DideDor/core/storage.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

constexpr char kVersionKey[] = "DDGVersionKey";
constexpr char kBuildKey[] = "DDGBuildKeyV2";

}  // namespace

DideDorAppVersionStore::DideDorAppVersionStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path DideDorAppVersionStore::defaultFile() {
    return DideDorStorage::baseFolder() / "app-version.json";
}

std::optional<DideDorAppVersion> DideDorAppVersionStore::load() const {
    std::string bytes;
    const std::error_code error = readWholeFile(file_, bytes);
    if (error == std::errc::no_such_file_or_directory) {
        return DideDorAppVersion{};
    }
    if (error) {
        debugLog("Cannot read " + file_.string() + ": " + error.message());
        return std::nullopt;
    }
    const auto object = dictionaryFromJSONData(bytes);
    if (!object) {
        return DideDorAppVersion{};
    }
    return DideDorAppVersion{textMember(*object, kVersionKey), textMember(*object, kBuildKey)};
}

std::error_code DideDorAppVersionStore::save(const DideDorAppVersion& seen) const {
    nlohmann::json object = nlohmann::json::object();
    if (seen.version) {
        object[kVersionKey] = *seen.version;
    }
    if (seen.build) {
        object[kBuildKey] = *seen.build;
    }
    if (const std::error_code error = createPrivateDirectories(file_.parent_path())) {
        return error;
    }
    return writeFileAtomically(file_, object.dump());
}

FolderLock DideDorAppVersionStore::lock() const {
    const std::filesystem::path folder = file_.parent_path();
    // The folder is made first, or the first launches of all would go unguarded.
    createPrivateDirectories(folder);
    FolderLock lock(folder);
    // No per-token storage sweeps this folder, and a save cut short by a crash leaves its temporary.
    removeTemporaryFiles(folder);
    return lock;
}

std::optional<DideDorLifecycleEvent> checkInstallOrUpdate(const DideDorAppVersionStore& store,
                                                          const DideDorAppVersion& current) {
    const FolderLock lock = store.lock();
    if (lock.error()) {
        debugLog("Cannot keep other processes from checking the application's version meanwhile: " +
                 lock.error().message());
    }
    const auto stored = store.load();
    if (!stored) {
        return std::nullopt;
    }
    auto event = installOrUpdateEvent(current, *stored);
    if (event && (current.version || current.build)) {
        // A value the app no longer reports keeps what was stored before.
        const DideDorAppVersion seen{current.version ? current.version : stored->version,
                                     current.build ? current.build : stored->build};
        if (const std::error_code error = store.save(seen)) {
            // Told now, it would be told again at every launch until the store can be written.
            debugLog(
                "Cannot store the application's version; its install or update is told at a launch "
                "that can store it: " +
                error.message());
            return std::nullopt;
        }
    }
    return event;
}

}  // namespace didedor
