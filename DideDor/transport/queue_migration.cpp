#include "DideDor/transport/queue_migration.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/bounded_json.h"

namespace didedor {

namespace fs = std::filesystem;

namespace {

std::error_code moveRecord(const fs::path& file, const fs::path& folder) {
    fs::path target = folder / file.filename();
    std::error_code error = moveWithoutReplacing(file, target);
    if (error == std::errc::file_exists) {
        target = folder / TimeBasedEpochGenerator::shared().v7().toString();
        error = moveWithoutReplacing(file, target);
    }
    // Older versions wrote records readable by everyone.
    if (!error) {
        ::chmod(target.c_str(), 0600);
    }
    return error;
}

std::string secondsName(DideDorDate date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The record's instant: its "timestamp" text when that parses, else now.
DideDorDate recordDate(const nlohmann::json& record, DideDorDate now) {
    const auto timestamp = record.find("timestamp");
    const std::string text = timestamp != record.end() && timestamp->is_string()
                                 ? timestamp->get<std::string>()
                                 : toISO8601String(now);
    return toISO8601Date(text).value_or(now);
}

}  // namespace

void migrateQueueFolder(const fs::path& oldFolder, const fs::path& folder) {
    std::error_code error;
    bool everythingMoved = true;
    fs::directory_iterator entry(oldFolder, error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        if (const auto moveError = moveRecord(entry->path(), folder)) {
            debugLog("Failed to migrate file " + entry->path().filename().string() + ": " +
                     moveError.message());
            everythingMoved = false;
        }
    }
    if (error) {
        debugLog("Failed to read queue folder " + error.message());
        return;
    }
    if (everythingMoved) {
        deleteSafely(oldFolder);
    }
}

void migrateLegacyQueueFile(const fs::path& oldFile, const fs::path& folder, DideDorDate now) {
    std::string bytes;
    if (const auto error = readWholeFile(oldFile, bytes)) {
        debugLog("Failed to migrate queue " + error.message());
        return;
    }
    const ParsedJson parsed = parseJsonWithin(bytes, kStoredJsonLimits);
    if (!parsed.value) {
        debugLog("Failed to migrate queue: " + parsed.error);
        deleteSafely(oldFile);
        return;
    }
    const nlohmann::json& records = *parsed.value;
    if (!records.is_array()) {
        debugLog("Failed to migrate queue: invalid data format");
        deleteSafely(oldFile);
        return;
    }
    std::map<std::string, int> namesTaken;
    for (const nlohmann::json& record : records) {
        if (!record.is_object()) {
            continue;
        }
        std::string name = secondsName(recordDate(record, now));
        if (const int taken = ++namesTaken[name]; taken > 1) {
            name += "-" + std::to_string(taken);
        }
        std::string encoded;
        try {
            encoded = record.dump();
        } catch (const nlohmann::json::exception& exception) {
            debugLog(std::string("Failed to migrate queue ") + exception.what());
            return;
        }
        const auto error = writeFileAtomically(folder / name, encoded, WriteMode::keepExisting);
        // An existing name is a record that an interrupted earlier run already moved.
        if (error && error != std::errc::file_exists) {
            debugLog("Failed to migrate queue " + error.message());
            return;
        }
    }
    deleteSafely(oldFile);
}

}  // namespace didedor
