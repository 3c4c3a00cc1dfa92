#pragma once
// The usage report of one user, built from the rewrites this server recorded. Days are counted
// in UTC: the report's time zone is recorded with the request but not applied.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/account.h"

namespace tavlen::devserver {

inline constexpr int usageReportDays = 7;     // entries of "days", oldest first, today last
inline constexpr int usageReportRecent = 10;  // entries of "recent", newest first

nlohmann::json usageReport(const User& user, const std::vector<RewriteRecord>& rewrites, TimePoint now,
                           const std::string& origin);

}  // namespace tavlen::devserver
