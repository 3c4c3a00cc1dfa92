// Which flag values the application has read and the service was told about
// ("$feature_flag_called"): each (flag key, value) pair is reported once.
//
// A pair counts as reported only once its event was queued. While its event is on the way the
// pair is claimed, so a second thread reading the same flag does not report it twice; a capture
// that does not get through (opted out, dropped by before-send, closed meanwhile) gives the claim
// back, and the next read reports it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace didedor {

class FlagCallLedger {
public:
    struct Claim {
        std::string key;
        nlohmann::json value;
        uint64_t generation = 0;
    };

    // A claim on the pair when it is neither reported nor claimed; `value` is the variant text,
    // the enabled Boolean or null for a flag without a result.
    std::optional<Claim> claim(const std::string& key, const nlohmann::json& value);
    // Keeps the pair as reported when its event was queued, else gives it back. A claim made
    // before the last clear() changes nothing.
    void settle(const Claim& claim, bool queued);
    // Every pair will be reported again.
    void clear();

private:
    // Null equals null, Booleans and texts equal themselves; nothing else is equal.
    static bool sameValue(const nlohmann::json& left, const nlohmann::json& right);

    std::mutex lock_;
    std::map<std::string, std::vector<nlohmann::json>> reported_;
    uint64_t generation_ = 0;
};

}  // namespace didedor
