/*
 * Keeps each key as one file in a folder named by the project token, and answers reads from an
 * in-memory memo where the key is one the memo keeps. open() is the way in: it checks the token,
 * prepares the folder and moves files of the older layout before anyone can read. Reads build on
 * each other, from raw bytes through parsed JSON to a wrapped scalar, and carry an unreadable flag
 * upwards so that a passing failure is not taken for absence. Writes and deletions change the file
 * first and the memo afterwards, so a new path that changes a file must update the memo too.
 */
#include "DideDor/core/storage.h"

#include <system_error>

#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/platform/data_folder.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/bounded_json.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/queue_migration.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

// A key missing from this list survives reset(), so a new key that holds state of the signed-in
// user has to be added here.
constexpr StorageKey kResetKeys[] = {
    StorageKey::distinctId,
    StorageKey::anonymousId,
    StorageKey::oldQueueFolder,
    StorageKey::oldQueuePlist,
    StorageKey::oldReplayQueue,
    StorageKey::flags,
    StorageKey::enabledFeatureFlags,
    StorageKey::enabledFeatureFlagPayloads,
    StorageKey::groups,
    StorageKey::registerProperties,
    StorageKey::isIdentified,
    StorageKey::personProcessingEnabled,
    StorageKey::surveySeen,
    StorageKey::lastSeenSurveyDate,
    StorageKey::requestId,
    StorageKey::personPropertiesForFlags,
    StorageKey::groupPropertiesForFlags,
    StorageKey::sessionReplay,
    StorageKey::errorTracking,
    StorageKey::capturePerformance,
};

// Log messages use the case name; the file name and the member name inside a wrapped scalar come
// from rawValue() instead.
std::string keyName(StorageKey key) {
    return std::string(caseName(key));
}

}  // namespace

bool isSafeProjectToken(std::string_view token) {
    // The token is appended to the base folder with the path operator, where a leading slash would
    // discard the base altogether. Two dots are refused anywhere, so "a..b" fails as well as "..".
    if (token.empty() || token == "." || token.find('/') != std::string_view::npos ||
        token.find("..") != std::string_view::npos) {
        return false;
    }
    for (char character : token) {
        // Without the cast, a platform with signed char would see the UTF-8 byte 0xC3 as -61,
        // below 0x20, and refuse every non-ASCII token.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

fs::path DideDorStorage::baseFolder() {
    const std::string identifier = currentAppInfo().identifier;
    // An empty identifier would make the base the user's data home itself, and moveOlderFiles()
    // would then look for key files among those of other applications.
    return userDataHome() / (identifier.empty() ? std::string(kPlaceholderAppIdentifier) : identifier);
}

std::shared_ptr<DideDorStorage> DideDorStorage::open(const DideDorConfig& config) {
    if (!isSafeProjectToken(config.projectToken())) {
        debugLog("The project token cannot name a storage folder; storage is not available.");
        return nullptr;
    }
    const fs::path base = baseFolder();
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<DideDorStorage> storage(
        new DideDorStorage(base / config.projectToken(), config.maxStoredFileBytesForTesting));
    createDirectoryIfNeeded(storage->appFolder_);
    removeTemporaryFiles(storage->appFolder_);
    // Runs before the object is handed out: no read can have put a key's absence into the memo
    // before its older file arrives.
    storage->moveOlderFiles(base);
    return storage;
}

DideDorStorage::DideDorStorage(fs::path appFolder, size_t maxFileBytes)
    : appFolder_(std::move(appFolder)), maxFileBytes_(maxFileBytes) {}

// Key files of the layout before per-token folders lie directly in the base folder.
void DideDorStorage::moveOlderFiles(const fs::path& base) const {
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        return;
    }
    for (StorageKey key : kAllStorageKeys) {
        const fs::path oldPath = base / rawValue(key);
        // The link itself is examined, not its target, so a dangling symbolic link still counts as
        // an old file to deal with.
        if (!fs::exists(fs::symlink_status(oldPath, error))) {
            continue;
        }
        const auto moveError = moveWithoutReplacing(oldPath, url(key));
        if (!moveError) {
            continue;
        }
        // Any failure other than an occupied destination leaves the old file where it is, and the
        // next open() tries it again.
        if (moveError != std::errc::file_exists) {
            debugLog("Error during storage migration for file " + std::string(rawValue(key)) + " at path " +
                     oldPath.string() + ": " + moveError.message());
            continue;
        }
        // Both layouts hold queued records: they are merged, never dropped.
        if (mergeQueuedRecords(key, oldPath)) {
            continue;
        }
        // The newer layout already holds this key; its value wins.
        std::error_code removeError;
        fs::remove_all(oldPath, removeError);
        if (removeError) {
            debugLog("Could not delete file " + std::string(rawValue(key)) + " at path " + oldPath.string() +
                     ": " + removeError.message());
        }
    }
}

// Called once the plain move has found the destination taken. True means the old path has been
// handed to a migration, and the caller must then not delete it.
bool DideDorStorage::mergeQueuedRecords(StorageKey key, const fs::path& oldPath) const {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(oldPath, error))) {
        migrateQueueFolder(oldPath, url(key));
        return true;
    }
    // The old queue file has its records put into the folder of the current queue key, not under
    // its own key, so that folder has to exist first.
    if (key == StorageKey::oldQueuePlist) {
        createDirectoryIfNeeded(url(StorageKey::queue));
        migrateLegacyQueueFile(oldPath, url(StorageKey::queue));
        return true;
    }
    return false;
}

fs::path DideDorStorage::url(StorageKey key) const {
    return appFolder_ / rawValue(key);
}

StoredValue<std::string> DideDorStorage::readData(StorageKey key) const {
    if (!StorageMemo::keeps(key)) {
        return readFile(key);
    }
    // The lookup has two levels: an outer value means the memo knows the answer, and that answer
    // may itself be "no file". The generation is taken before the file is read and passed back
    // with the result, tying it to the memo's state at that moment.
    const StorageMemo::Lookup known = memo_.lookup(key);
    if (known.contents) {
        return {*known.contents};
    }
    StoredValue<std::string> read = readFile(key);
    // Absence is remembered like contents, but a failed read is not, so the next call tries the
    // file again.
    if (!read.unreadable) {
        memo_.remember(key, known.generation, read.value);
    }
    return read;
}

StoredValue<std::string> DideDorStorage::readFile(StorageKey key) const {
    std::string bytes;
    const std::error_code error = readWholeFile(url(key), bytes, maxFileBytes_);
    if (!error) {
        return {std::move(bytes)};
    }
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    debugLog("Error reading data from key " + keyName(key) + ": " + error.message());
    // A folder, a link loop or a huge file in a key's place is damage that no retry mends; the
    // next write replaces it.
    const bool damaged = error == std::errc::is_a_directory ||
                         error == std::errc::too_many_symbolic_link_levels ||
                         error == std::errc::file_too_large;
    // A permission error gives unreadable = true and callers hold back; a folder in the file's
    // place gives false, so isAbsent() holds and a write may follow.
    return {std::nullopt, !damaged};
}

bool DideDorStorage::setData(StorageKey key, const std::optional<std::string>& contents, WriteMode mode) {
    // False here says that no contents are stored, not that the deletion failed.
    if (!contents) {
        removeFile(key);
        return false;
    }
    if (const auto error = writeFileAtomically(url(key), *contents, mode)) {
        debugLog("Failed to write data for key '" + keyName(key) + "' error: " + error.message());
        // After a failed write, including one refused by keepExisting, the memo drops what it held
        // and the next read asks the file.
        if (StorageMemo::keeps(key)) {
            memo_.forget(key);
        }
        return false;
    }
    if (StorageMemo::keeps(key)) {
        memo_.replace(key, contents);
    }
    return true;
}

void DideDorStorage::removeFile(StorageKey key) {
    deleteSafely(url(key));
    if (StorageMemo::keeps(key)) {
        memo_.replace(key, std::nullopt);
    }
}

StoredValue<nlohmann::json> DideDorStorage::readJSON(StorageKey key) {
    const auto bytes = readData(key);
    if (!bytes.value) {
        return {std::nullopt, bytes.unreadable};
    }
    ParsedJson parsed = parseJsonWithin(*bytes.value, {maxFileBytes_, kStoredJsonLimits.maxDepth});
    // A bare scalar such as 5 counts as damage too, because serialise() wraps scalars in an object
    // before they are written.
    if (!parsed.value || !(parsed.value->is_object() || parsed.value->is_array())) {
        // Unreadable content would never become readable; removing it lets the next write start
        // clean instead of failing on every read.
        const std::string why = parsed.value ? "holds no JSON object or array" : "is " + parsed.error;
        debugLog("Failed to serialize key '" + keyName(key) + "' error: the file " + why);
        removeFile(key);
        return {};
    }
    return {std::move(parsed.value)};
}

StoredValue<nlohmann::json> DideDorStorage::readObjectToChange(StorageKey key,
                                                               bool (*accepts)(const nlohmann::json&)) {
    StoredValue<nlohmann::json> stored = readJSON(key);
    // An unreadable file also yields an empty object, but with the flag set: the caller must check
    // it before writing back, or the stored members would be lost.
    if (!stored.value || !accepts(*stored.value)) {
        return {nlohmann::json::object(), stored.unreadable};
    }
    return stored;
}

std::shared_ptr<const nlohmann::json> DideDorStorage::sharedJSON(StorageKey key) {
    const StorageMemo::ParsedLookup known = memo_.lookupParsed(key);
    if (known.parsed) {
        return *known.parsed;
    }
    StoredValue<nlohmann::json> read = readJSON(key);
    // A null pointer stands for absence and is remembered below like a parsed value, so a missing
    // file is not parsed for again.
    auto parsed = read.value ? std::make_shared<const nlohmann::json>(std::move(*read.value)) : nullptr;
    if (read.unreadable) {
        // Not known for now: the next event asks the file again instead of keeping this answer.
        noteEventPropertySourceChange();
    } else if (StorageMemo::keeps(key)) {
        memo_.rememberParsed(key, known.generation, parsed);
    }
    return parsed;
}

DideDorStorage::Serialised DideDorStorage::serialise(StorageKey key, const nlohmann::json& value) const {
    const nlohmann::json document =
        value.is_object() || value.is_array() ? value : nlohmann::json{{std::string(rawValue(key)), value}};
    std::string bytes;
    try {
        // dump() throws on a string that is not valid UTF-8.
        bytes = document.dump();
    } catch (const nlohmann::json::exception& error) {
        return {std::nullopt, error.what(), true};
    }
    // A document of exactly maxFileBytes_ bytes is still accepted. Leaving unserialisable false
    // here is what makes setJSON() keep the old file.
    if (bytes.size() > maxFileBytes_) {
        return {std::nullopt, "the value takes " + std::to_string(bytes.size()) + " bytes, more than the " +
                                  std::to_string(maxFileBytes_) + " a stored file may hold"};
    }
    return {std::move(bytes), {}};
}

bool DideDorStorage::canStore(StorageKey key, const nlohmann::json& value) const {
    return serialise(key, value).bytes.has_value();
}

bool DideDorStorage::setJSON(StorageKey key, const nlohmann::json& value, WriteMode mode) {
    Serialised serialised = serialise(key, value);
    if (serialised.unserialisable) {
        debugLog("Failed to serialize key '" + keyName(key) + "' error: " + serialised.error);
        removeFile(key);
        return false;
    }
    if (!serialised.bytes) {
        debugLog("Failed to write data for key '" + keyName(key) + "' error: " + serialised.error +
                 "; the stored value stays");
        return false;
    }
    return setData(key, serialised.bytes, mode);
}

// An array, or an object without the member, reads as no value; the file stays, unlike one that
// readJSON() cannot parse.
StoredValue<nlohmann::json> DideDorStorage::readWrapped(StorageKey key) {
    auto value = readJSON(key);
    if (!value.value || !value.value->is_object()) {
        return {std::nullopt, value.unreadable};
    }
    const auto member = value.value->find(std::string(rawValue(key)));
    if (member == value.value->end()) {
        return {};
    }
    return {*member};
}

// A member of another type reads as absent, since unreadable is false once the file has been
// parsed.
StoredValue<std::string> DideDorStorage::readString(StorageKey key) {
    const auto member = readWrapped(key);
    if (!member.value || !member.value->is_string()) {
        return {std::nullopt, member.unreadable};
    }
    return {member.value->get<std::string>()};
}

StoredValue<bool> DideDorStorage::readBool(StorageKey key) {
    const auto member = readWrapped(key);
    if (!member.value || !member.value->is_boolean()) {
        return {std::nullopt, member.unreadable};
    }
    return {member.value->get<bool>()};
}

std::optional<int64_t> DideDorStorage::getNumber(StorageKey key) {
    const auto member = readWrapped(key).value;
    if (!member || !member->is_number()) {
        return std::nullopt;
    }
    // Integers skip the detour through double, which is exact only up to 2^53.
    if (!member->is_number_float()) {
        return member->get<int64_t>();
    }
    const double number = member->get<double>();
    // Outside this range the conversion is undefined.
    if (!(number > -9.2e18 && number < 9.2e18)) {
        return std::nullopt;
    }
    // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(number);
}

bool DideDorStorage::resolvedOptOut(bool configured) {
    const auto stored = readBool(StorageKey::optOut);
    if (stored.unreadable) {
        debugLog("The stored opt-out choice cannot be read; staying opted out until it can.");
        return true;
    }
    // A stored false wins over a configured true; the configured value counts only when no boolean
    // is stored.
    return stored.value.value_or(configured);
}

void DideDorStorage::reset(bool keepAnonymousId) {
    for (StorageKey key : kResetKeys) {
        if (key == StorageKey::anonymousId && keepAnonymousId) {
            continue;
        }
        // Keys go one at a time through removeFile(), which also updates the memo; an interruption
        // halfway leaves the later keys in place.
        removeFile(key);
    }
}

}  // namespace didedor
