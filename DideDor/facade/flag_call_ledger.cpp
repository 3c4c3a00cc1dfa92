/*
 * Decides which reader reports a flag value: claim() records the pair before the event is
 * captured, and settle() keeps or removes it once the outcome is known. The mutex is free between
 * the two calls, so a generation number shows whether clear() ran meanwhile.
 */
#include "DideDor/facade/flag_call_ledger.h"

#include <algorithm>

namespace didedor {

// Values of different kinds differ, so true and the text "true" are reported separately.
bool FlagCallLedger::sameValue(const nlohmann::json& left, const nlohmann::json& right) {
    if (left.is_null() || right.is_null()) {
        return left.is_null() && right.is_null();
    }
    if ((left.is_boolean() && right.is_boolean()) || (left.is_string() && right.is_string())) {
        return left == right;
    }
    return false;
}

std::optional<FlagCallLedger::Claim> FlagCallLedger::claim(const std::string& key,
                                                           const nlohmann::json& value) {
    std::lock_guard lock(lock_);
    std::vector<nlohmann::json>& values = reported_[key];
    if (std::any_of(values.begin(), values.end(),
                    [&value](const nlohmann::json& known) { return sameValue(known, value); })) {
        return std::nullopt;
    }
    // A value no other equals (a number) is reported at every read; keeping it would only grow
    // the list.
    if (value.is_null() || value.is_boolean() || value.is_string()) {
        values.push_back(value);
    }
    return Claim{key, value, generation_};
}

void FlagCallLedger::settle(const Claim& claim, bool queued) {
    if (queued) {
        return;
    }
    std::lock_guard lock(lock_);
    // A claim from generation 0 settled after clear() made it 1 must not erase a newer claim on
    // the same pair.
    if (claim.generation != generation_) {
        return;
    }
    const auto found = reported_.find(claim.key);
    if (found == reported_.end()) {
        return;
    }
    std::vector<nlohmann::json>& values = found->second;
    // A number was never stored, so nothing may be found.
    if (const auto claimed = std::find(values.begin(), values.end(), claim.value); claimed != values.end()) {
        values.erase(claimed);
    }
}

void FlagCallLedger::clear() {
    std::lock_guard lock(lock_);
    reported_.clear();
    ++generation_;
}

}  // namespace didedor
