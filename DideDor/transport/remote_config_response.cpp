// Applying a flags answer (quota limits, the per-flag format, merging after evaluation errors),
// the bootstrap values, and the flag results handed to callers.
#include <algorithm>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/bounded_json.h"
#include "DideDor/transport/feature_flag_properties.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/remote_config.h"

namespace didedor {

namespace {

constexpr char kQuotaLimitedMessage[] =
    "Warning: Feature flags quota limit reached - flags could not be updated. See "
    "https://didedor.io/docs/billing/limits-alerts for more information.";

// Looks for the entry "feature_flags" alone, so an answer with {"quotaLimited": ["other"]} is
// still applied. Entries that are not strings are skipped, as converting them would throw.
bool isQuotaLimited(const nlohmann::json& response) {
    const auto limits = response.find("quotaLimited");
    if (limits == response.end() || !limits->is_array()) {
        return false;
    }
    return std::any_of(limits->begin(), limits->end(), [](const nlohmann::json& limit) {
        return limit.is_string() && limit.get<std::string>() == "feature_flags";
    });
}

// Rewrites "featureFlags" and "featureFlagPayloads" from the per-flag "flags" map, when there is one.
void normalizeFlagsResponse(nlohmann::json& response) {
    // An answer without a "flags" object keeps the two members it came with.
    const auto details = response.find("flags");
    if (details == response.end() || !details->is_object()) {
        return;
    }
    nlohmann::json values = nlohmann::json::object();
    nlohmann::json payloads = nlohmann::json::object();
    for (const auto& [key, detail] : details->items()) {
        if (!detail.is_object()) {
            continue;
        }
        bool payloadApplies = false;
        // A string variant is the flag's value, and "enabled" is then not looked at. {"variant":
        // "x", "metadata": {"payload": "1"}} gives the value "x" and the payload "1"; {"enabled":
        // false} with the same metadata gives false and no payload. A flag with neither member
        // gets no value at all.
        if (const auto variant = detail.find("variant"); variant != detail.end() && variant->is_string()) {
            values[key] = *variant;
            payloadApplies = true;
        } else if (const auto enabled = detail.find("enabled");
                   enabled != detail.end() && enabled->is_boolean()) {
            values[key] = *enabled;
            payloadApplies = enabled->get<bool>();
        }
        const auto metadata = detail.find("metadata");
        if (payloadApplies && metadata != detail.end() && metadata->is_object() &&
            metadata->contains("payload")) {
            payloads[key] = (*metadata)["payload"];
        }
    }
    response["featureFlags"] = std::move(values);
    response["featureFlagPayloads"] = std::move(payloads);
}

// The update wins key by key, and keys found only in the cache stay: {"a": true, "b": "x"} with
// {"b": "y"} gives {"a": true, "b": "y"}. Each value is replaced whole, not merged inside.
nlohmann::json merged(const std::optional<nlohmann::json>& cached, const nlohmann::json& update) {
    nlohmann::json result = cached && cached->is_object() ? *cached : nlohmann::json::object();
    result.update(update);
    return result;
}

// A payload that is a string is parsed as JSON, so the text {"n":1} is handed out as an object;
// text that does not parse is logged and stays a string.
DideDorFeatureFlagResult makeFeatureFlagResult(const std::string& key, const nlohmann::json& value,
                                               std::optional<nlohmann::json> payload) {
    if (payload && payload->is_string()) {
        const std::string& text = payload->get_ref<const std::string&>();
        ParsedJson parsed = parseJsonWithin(text, kAnswerJsonLimits);
        if (!parsed.value) {
            debugLog("Error parsing the object " + excerptForLog(text) + ": " + parsed.error);
        } else {
            // `text` refers to the string inside payload and must not be used after this
            // assignment.
            payload = std::move(parsed.value);
        }
    }
    DideDorFeatureFlagResult result{key, false, std::nullopt, std::move(payload)};
    // "blue" gives enabled with the variant "blue", true gives enabled with no variant, and a
    // value of another type leaves the flag disabled.
    if (value.is_string()) {
        result.enabled = true;
        result.variant = value.get<std::string>();
    } else if (value.is_boolean()) {
        result.enabled = value.get<bool>();
    }
    return result;
}

}  // namespace

// The caller must hold the lock that guards `field`. An object found in storage is kept in the
// field; an absent or unfit one is noted in absentKeys_, so it is not read again; an unreadable
// file leaves no trace, so the next call tries once more.
std::optional<nlohmann::json>& DideDorRemoteConfig::loadCached(std::optional<nlohmann::json>& field,
                                                               StorageKey key) {
    // Checked before absentKeys_, so a field set after its key was noted as absent is still
    // returned.
    if (field) {
        return field;
    }
    {
        // Released before the storage is read, so that the read does not hold up other threads and
        // the lock can be taken again below.
        std::lock_guard lock(absentKeysLock_);
        if (absentKeys_.count(key) != 0) {
            return field;
        }
    }
    StoredValue<nlohmann::json> stored = storage_->readJSON(key);
    if (stored.value && stored.value->is_object()) {
        field = std::move(stored.value);
    } else if (!stored.unreadable) {
        // Absent, or not an object: neither changes until this object writes the key.
        std::lock_guard lock(absentKeysLock_);
        absentKeys_.insert(key);
    }
    return field;
}

// Each way through ends in finishFeatureFlagsLoad, which frees the loading slot. The result stays
// nullopt when there is no answer, when its format is wrong or when it is refused for its size.
// The answer is taken by value because normalizeFlagsResponse rewrites it.
void DideDorRemoteConfig::processFeatureFlagsResponse(std::optional<nlohmann::json> response,
                                                      const FlagsCallback& callback, uint64_t resetsBefore) {
    std::optional<nlohmann::json> result;
    if (!response) {
        debugLog("Error: Flags response data is nil");
    } else if (isQuotaLimited(*response)) {
        debugLog(kQuotaLimitedMessage);
        // An empty object stands in when nothing is cached, so a quota limit differs from a failed
        // load, which gives nullopt.
        result = cachedFeatureFlags().value_or(nlohmann::json::object());
        updateErrorTracking(std::nullopt);
    } else {
        normalizeFlagsResponse(*response);
        applyFlagsResponse(*response, resetsBefore, result);
    }
    // Runs before the callback, so a reload the callback asks for can be sent at once, unless a
    // waiting request has taken the slot.
    finishFeatureFlagsLoad(result);
    if (callback) {
        callback(result);
    }
}

// Expects an answer that normalizeFlagsResponse has been through. The checks come before the first
// change to the cached flags, so a refused answer leaves the values, payloads, id and time as they
// were.
void DideDorRemoteConfig::applyFlagsResponse(const nlohmann::json& response, uint64_t resetsBefore,
                                             std::optional<nlohmann::json>& result) {
    const auto answered = response.find("featureFlags");
    const auto payloads = response.find("featureFlagPayloads");
    if (answered == response.end() || !answered->is_object() || payloads == response.end() ||
        !payloads->is_object()) {
        debugLog("Error: Flags response missing correct featureFlags format");
        return;
    }
    // If sendableFlagValues gives nothing, the answer counts as one with no flags.
    const nlohmann::json values = sendableFlagValues(*answered).value_or(nlohmann::json::object());
    std::optional<nlohmann::json> details;
    if (const auto member = response.find("flags"); member != response.end() && member->is_object()) {
        details = *member;
    }
    updateErrorTracking(std::nullopt);
    const auto errors = response.find("errorsWhileComputingFlags");
    // A missing member, or one that is not a boolean, counts as no errors.
    const bool evaluationErrors = errors != response.end() && errors->is_boolean() && errors->get<bool>();

    std::lock_guard lock(featureFlagsLock_);
    // A request that noted 3 is ignored once resets_ is 4. The comparison shares its lock with the
    // writes below, so both see the same state of the flags.
    if (resetsBefore != resets_) {
        debugLog(
            "Flags response ignored: it was asked for the user before reset(); the flags stay as reset left "
            "them");
        result = cachedFlagValuesLocked();
        return;
    }
    // Flags the service failed to evaluate are missing from the answer: keep their cached values.
    nlohmann::json newValues = evaluationErrors ? merged(cachedFlagValuesLocked(), values) : values;
    // Counts the merged flags, as the cache and the answer can each be within the limit and
    // together exceed it.
    if (newValues.size() > kMaxFeatureFlags) {
        debugLog("Error: Flags response refused, with the cached flags it makes more than " +
                 std::to_string(kMaxFeatureFlags) + " flags; the cached flags stay");
        return;
    }
    // Set only after the refusals above, so the id and time of a refused answer never stand beside
    // older flags.
    if (const auto id = response.find("requestId"); id != response.end() && id->is_string()) {
        requestId_ = id->get<std::string>();
        storage_->setJSON(StorageKey::requestId, *id);
    }
    if (const auto at = response.find("evaluatedAt"); at != response.end() && at->is_number_integer()) {
        evaluatedAt_ = at->get<int64_t>();
        storage_->setJSON(StorageKey::evaluatedAt, *at);
    }
    setFeatureFlagsLocked(std::move(newValues));
    // Payloads and details are merged the same way as the values; otherwise a flag kept from the
    // cache would lose its payload.
    if (evaluationErrors) {
        featureFlagPayloads_ =
            merged(loadCached(featureFlagPayloads_, StorageKey::enabledFeatureFlagPayloads), *payloads);
        if (details) {
            flags_ = merged(loadCached(flags_, StorageKey::flags), *details);
        }
    } else {
        featureFlagPayloads_ = *payloads;
        if (details) {
            flags_ = *details;
        }
    }
    storage_->setJSON(StorageKey::enabledFeatureFlags, *featureFlags_);
    storage_->setJSON(StorageKey::enabledFeatureFlagPayloads, *featureFlagPayloads_);
    // flags_ is sure to hold a value only when the answer brought details, while the two fields
    // stored above were set on either branch.
    if (details) {
        storage_->setJSON(StorageKey::flags, *flags_);
    }
    // From now on getBootstrappedValueLocked reports false in its last field.
    flagsLoadedFromRemote_ = true;
    result = featureFlags_;
}

// Keeps the bootstrap flags that are on: of {"a": true, "b": false, "c": "", "d": "x", "e": 1}, a
// and d are kept, b and c are dropped silently, and e is named in the log. The work is done on
// local values, and the lock is taken only to put them in place.
void DideDorRemoteConfig::filterBootstrap() {
    const std::optional<DideDorBootstrapConfig>& bootstrap = config_->bootstrap;
    nlohmann::json flags = nlohmann::json::object();
    if (bootstrap && bootstrap->featureFlags) {
        flags = sanitizeDictionary(*bootstrap->featureFlags).value_or(nlohmann::json::object());
    }
    std::vector<std::string> ignored;
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, value] : flags.items()) {
        if (!value.is_boolean() && !value.is_string()) {
            ignored.push_back(key);
        } else if ((value.is_boolean() && value.get<bool>()) ||
                   (value.is_string() && !value.get<std::string>().empty())) {
            kept[key] = value;
        }
    }
    if (!ignored.empty()) {
        std::sort(ignored.begin(), ignored.end());
        std::string names;
        for (const std::string& name : ignored) {
            names += (names.empty() ? "" : ", ") + name;
        }
        debugLog("Bootstrap featureFlags values for [" + names +
                 "] are not a Bool or String and were ignored. Use a Bool for boolean flags or a String for "
                 "multivariate flags.");
    }
    nlohmann::json payloads = nlohmann::json::object();
    if (bootstrap && bootstrap->featureFlagPayloads) {
        const nlohmann::json given =
            sanitizeDictionary(*bootstrap->featureFlagPayloads).value_or(nlohmann::json::object());
        for (const auto& [key, value] : given.items()) {
            // A payload is kept only together with its flag, so one given for a false or ignored
            // flag is dropped.
            if (kept.contains(key)) {
                payloads[key] = value;
            }
        }
    }
    std::lock_guard lock(featureFlagsLock_);
    bootstrappedFlags_ = std::move(kept);
    bootstrappedPayloads_ = std::move(payloads);
}

// Copies value and payload under one lock, so both belong to the same load, and parses the payload
// after releasing it. A payload without a value gives nullopt.
std::optional<DideDorFeatureFlagResult> DideDorRemoteConfig::getFeatureFlagResult(const std::string& key) {
    std::optional<nlohmann::json> value;
    std::optional<nlohmann::json> payload;
    {
        std::lock_guard lock(featureFlagsLock_);
        const auto& values = cachedFlagValuesLocked();
        const auto& payloads = loadCached(featureFlagPayloads_, StorageKey::enabledFeatureFlagPayloads);
        if (values && values->contains(key)) {
            value = (*values)[key];
        }
        if (payloads && payloads->contains(key)) {
            payload = (*payloads)[key];
        }
    }
    if (!value) {
        return std::nullopt;
    }
    return makeFeatureFlagResult(key, *value, std::move(payload));
}

std::optional<std::vector<DideDorFeatureFlagResult>> DideDorRemoteConfig::getFeatureFlags() {
    std::optional<nlohmann::json> values;
    std::optional<nlohmann::json> payloads;
    {
        std::lock_guard lock(featureFlagsLock_);
        values = cachedFlagValuesLocked();
        payloads = loadCached(featureFlagPayloads_, StorageKey::enabledFeatureFlagPayloads);
    }
    // Nullopt means that no flags are cached; a cached empty object gives an empty list instead.
    if (!values) {
        return std::nullopt;
    }
    std::vector<DideDorFeatureFlagResult> results;
    for (const auto& [key, value] : values->items()) {
        std::optional<nlohmann::json> payload;
        if (payloads && payloads->contains(key)) {
            payload = (*payloads)[key];
        }
        results.push_back(makeFeatureFlagResult(key, value, std::move(payload)));
    }
    return results;
}

// Needs featureFlagsLock_ held. Flags that filterBootstrap dropped, such as those given as false,
// are not found here. The last field is true until an answer has been applied.
std::optional<DideDorRemoteConfig::BootstrapCallMetadata> DideDorRemoteConfig::getBootstrappedValueLocked(
    const std::string& key) const {
    if (!bootstrappedFlags_.contains(key)) {
        return std::nullopt;
    }
    std::optional<nlohmann::json> payload;
    if (bootstrappedPayloads_.contains(key)) {
        payload = bootstrappedPayloads_.at(key);
    }
    return BootstrapCallMetadata{bootstrappedFlags_.at(key), std::move(payload), !flagsLoadedFromRemote_};
}

}  // namespace didedor
