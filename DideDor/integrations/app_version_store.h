// The version and build seen by the last install/update check. They belong to the application,
// not to one project, so they sit beside the per-token folders: one JSON object,
// <data home>/<app identifier>/app-version.json, under the keys "DDGVersionKey" and "DDGBuildKeyV2".
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "DideDor/integrations/lifecycle_events.h"
#include "DideDor/platform/file_lock.h"

namespace didedor {

class DideDorAppVersionStore {
public:
    explicit DideDorAppVersionStore(std::filesystem::path file = defaultFile());
    static std::filesystem::path defaultFile();

    // What was stored (an absent or damaged file stores nothing); nothing when the file exists but
    // cannot be read now, so that no caller takes a passing failure for a first install.
    std::optional<DideDorAppVersion> load() const;
    std::error_code save(const DideDorAppVersion& seen) const;
    // Held from a load to its save: copies of the app started together take turns, so the later
    // one reads what the earlier one stored. Taking it removes the temporaries of saves whose
    // process died.
    FolderLock lock() const;

private:
    std::filesystem::path file_;
};

// Decides "Application Installed" or "Application Updated" against the store and records the
// current version and build; an event comes back only once they are recorded, so that a store
// that cannot be written does not tell the same news at every launch. An unreadable store gives
// no event and is left as it is. Checks made at once, by other processes too, decide one after
// the other.
std::optional<DideDorLifecycleEvent> checkInstallOrUpdate(const DideDorAppVersionStore& store,
                                                          const DideDorAppVersion& current);

}  // namespace didedor
