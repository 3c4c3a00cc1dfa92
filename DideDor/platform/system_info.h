// Facts about the running system that the SDK reports.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace didedor {

// "major.minor.patch" of the distribution's VERSION_ID in os-release, missing parts as 0 (a
// Debian 12 system gives "12.0.0"); the kernel release when os-release names no version.
std::string getOSVersionString();

// The distribution's NAME in os-release ("Debian GNU/Linux"); the kernel's name when there is none.
std::string getOSName();

// The first up to three dot-separated numbers at the start of a version text, as "a.b.c".
std::string threePartVersion(std::string_view version);

// The IANA name of the local time zone ("Europe/Berlin"): $TZ, then /etc/timezone, then the
// target of the /etc/localtime link below a zoneinfo folder; "UTC" when none says.
std::string currentTimeZoneName();
std::string timeZoneNameFrom(const char* tzVariable, const std::filesystem::path& timezoneFile,
                             const std::filesystem::path& localtimeLink);

}  // namespace didedor
