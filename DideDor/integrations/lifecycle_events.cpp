/*
 * Decides which lifecycle event, if any, a version comparison or an activation change calls for,
 * and builds its properties. Nothing here sends or stores: the caller gets the event back, or
 * nothing. Installs and updates come from comparing the current version and build with the stored
 * pair, while opening and backgrounding depend on the two flags of the state object.
 */
#include "DideDor/integrations/lifecycle_events.h"

#include <charconv>
#include <cstdint>

#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/endpoint_url.h"

namespace didedor {

namespace {

std::optional<std::string> presentOrNone(std::string value) {
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

void addVersionAndBuild(nlohmann::json& properties, const DideDorAppVersion& app) {
    if (app.version) {
        properties["version"] = *app.version;
    }
    if (app.build) {
        properties["build"] = buildValue(*app.build);
    }
}

void addPrevious(nlohmann::json& properties, const DideDorAppVersion& stored) {
    if (stored.version) {
        properties["previous_version"] = *stored.version;
    }
    if (stored.build) {
        properties["previous_build"] = buildValue(*stored.build);
    }
}

// Without a current build the stored one can never match it again, so the version decides.
std::optional<DideDorLifecycleEvent> versionOnlyEvent(const DideDorAppVersion& current,
                                                      const DideDorAppVersion& stored) {
    // The first test rules out an absent current version, so a stored pair without a version
    // counts as different here. Current "2.0" against a stored build "7" alone gives an update
    // carrying previous_build and no previous_version.
    if (!current.version || current.version == stored.version) {
        return std::nullopt;
    }
    DideDorLifecycleEvent event;
    if (!stored.version && !stored.build) {
        event.name = "Application Installed";
    } else {
        event.name = "Application Updated";
        addPrevious(event.properties, stored);
    }
    addVersionAndBuild(event.properties, current);
    return event;
}

}  // namespace

DideDorAppVersion DideDorAppVersion::current() {
    DideDorAppInfo info = currentAppInfo();
    return {presentOrNone(std::move(info.shortVersion)), presentOrNone(std::move(info.build))};
}

nlohmann::json buildValue(const std::string& build) {
    std::string_view digits = build;
    // std::from_chars accepts a leading minus but no plus, so the plus is removed by hand. A minus
    // right after it must then be refused, or "+-1" would parse as -1.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) {
            return build;  // "+-1" is no number
        }
    }
    int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Parsing stops without an error at the first character that is no digit, so the end position
    // must be checked too: "12a" stays text, "042" becomes 42, and a number beyond 64 bits stays
    // text through the range error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return build;
    }
    return number;
}

std::optional<DideDorLifecycleEvent> installOrUpdateEvent(const DideDorAppVersion& current,
                                                          const DideDorAppVersion& stored) {
    if (!current.build) {
        return versionOnlyEvent(current, stored);
    }
    DideDorLifecycleEvent event;
    // Only the stored build counts here: a stored version without a build still gives an install,
    // with no previous values.
    if (!stored.build) {
        event.name = "Application Installed";
    } else if (current.build == stored.build) {
        // Builds are compared as text, and a changed version under the same build reports nothing.
        return std::nullopt;
    } else {
        event.name = "Application Updated";
        addPrevious(event.properties, stored);
    }
    addVersionAndBuild(event.properties, current);
    return event;
}

nlohmann::json deepLinkProperties(std::string_view url, const std::optional<std::string>& referrer) {
    nlohmann::json properties = {{"url", std::string(url)}};
    if (referrer) {
        properties["$referrer"] = *referrer;
        if (const auto host = hostOf(*referrer)) {
            properties["$referring_domain"] = *host;
        }
    }
    return properties;
}

std::optional<DideDorLifecycleEvent> DideDorAppLifecycleEventState::becameActive(
    bool captureEnabled, const DideDorAppVersion& app) {
    // The exchange returns the old value, so of several activations in a row only the first
    // passes.
    if (!isAppBackgrounded_.exchange(false)) {
        debugLog("Skipping Application Opened event - app already in foreground");
        return std::nullopt;
    }
    if (!captureEnabled) {
        debugLog(
            "Skipping Application Opened event - captureApplicationLifecycleEvents is disabled in "
            "configuration");
        return std::nullopt;
    }
    // This comes after the capture check so that a suppressed activation leaves the launch fresh.
    // The first event sent has from_background false plus version and build; later ones have true
    // and neither.
    const bool freshLaunch = isFreshAppLaunch_.exchange(false);
    DideDorLifecycleEvent event{"Application Opened", {{"from_background", !freshLaunch}}};
    if (freshLaunch) {
        addVersionAndBuild(event.properties, app);
    }
    return event;
}

std::optional<DideDorLifecycleEvent> DideDorAppLifecycleEventState::enteredBackground(bool captureEnabled) {
    // The flag starts out true, so a resignation reported before any activation yields nothing.
    if (isAppBackgrounded_.exchange(true)) {
        return std::nullopt;
    }
    if (!captureEnabled) {
        debugLog(
            "Skipping Application Backgrounded event - captureApplicationLifecycleEvents is disabled in "
            "configuration");
        return std::nullopt;
    }
    return DideDorLifecycleEvent{"Application Backgrounded"};
}

}  // namespace didedor
