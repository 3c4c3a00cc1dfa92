/*
 * Works out the system's version, name and time zone, each from a chain of sources in which the
 * first usable one wins. Version and name come from os-release with uname behind it, and the
 * version is then reduced to three numbers. The time zone chain takes its sources as arguments,
 * and currentTimeZoneName supplies the system's own.
 */
#include "DideDor/platform/system_info.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace didedor {

namespace {

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The value of KEY=value in the first os-release file that has one, without its quotes.
std::string osReleaseValue(std::string_view key) {
    const std::string prefix = std::string(key) + "=";
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            // Searching at position 0 only tests the start of the line, so "NAME=" does not match
            // "PRETTY_NAME=".
            if (line.rfind(prefix, 0) != 0) {
                continue;
            }
            std::string value = line.substr(prefix.size());
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
                value = value.substr(1, value.size() - 2);
            }
            // An empty value ends the search as well; both callers treat it like a missing key and
            // fall back to uname.
            return value;
        }
    }
    return {};
}

}  // namespace

// Reads digits, steps over a dot and repeats, stopping at the first other character.
// "6.1.0-18-amd64" gives "6.1.0", "22.04" gives "22.4.0" since leading zeros are lost, and a text
// that starts with no digit gives "0.0.0".
std::string threePartVersion(std::string_view version) {
    long parts[3] = {0, 0, 0};
    size_t position = 0;
    for (long& part : parts) {
        if (position >= version.size() || !std::isdigit(static_cast<unsigned char>(version[position]))) {
            break;
        }
        long value = 0;
        while (position < version.size() && std::isdigit(static_cast<unsigned char>(version[position]))) {
            value = value * 10 + (version[position] - '0');
            ++position;
        }
        part = value;
        if (position >= version.size() || version[position] != '.') {
            break;
        }
        ++position;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string getOSVersionString() {
    std::string version = osReleaseValue("VERSION_ID");
    if (version.empty()) {
        utsname names{};
        if (::uname(&names) == 0) {
            version = names.release;
        }
    }
    return threePartVersion(version);
}

std::string getOSName() {
    if (std::string name = osReleaseValue("NAME"); !name.empty()) {
        return name;
    }
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.sysname) : std::string("Linux");
}

std::string timeZoneNameFrom(const char* tzVariable, const std::filesystem::path& timezoneFile,
                             const std::filesystem::path& localtimeLink) {
    if (tzVariable != nullptr && tzVariable[0] != '\0') {
        // POSIX allows a leading ':' before a zone file name.
        std::string name = tzVariable[0] == ':' ? tzVariable + 1 : tzVariable;
        // A lone ":" names no zone and falls through to the files.
        if (!name.empty()) {
            return name;
        }
    }
    std::ifstream file(timezoneFile);
    std::string line;
    if (std::getline(file, line)) {
        if (std::string name = trimmed(line); !name.empty()) {
            return name;
        }
    }
    std::error_code error;
    // With the error argument a missing path or a plain file does not throw; it sets error and
    // leads to "UTC" below.
    const std::string target = std::filesystem::read_symlink(localtimeLink, error).string();
    constexpr std::string_view kZoneInfo = "zoneinfo/";
    if (const auto at = target.rfind(kZoneInfo); !error && at != std::string::npos) {
        // "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
        return target.substr(at + kZoneInfo.size());
    }
    return "UTC";
}

std::string currentTimeZoneName() {
    return timeZoneNameFrom(std::getenv("TZ"), "/etc/timezone", "/etc/localtime");
}

}  // namespace didedor
