/*
 * Builds a snapshot of one process from its /proc stat and status entries. The lookup first makes
 * sure the boot time and tick rate are known, then reads stat for the command, parent and start
 * time, and status for the tracer. The object is filled only after both reads succeed, so a caller
 * gets a full snapshot or nothing.
 */
#include "crashreporter/platform/process_info.h"

#include "crashreporter/platform/process_stat.h"
#include "crashreporter/platform/text_file.h"
#include "crashreporter/platform/utf8_prefix.h"

#include <unistd.h>
#include <climits>

#include <sstream>

namespace {

// The value of a "Key:\tvalue" line of a /proc status-style file.
std::optional<std::string> keyedValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Requiring the colon right after the key stops a longer key with the same beginning from
        // matching. For "TracerPid", the line "TracerPid:\t0" gives "0".
        if (line.rfind(key, 0) == 0 && line.size() > key.size() && line[key.size()] == ':') {
            const size_t start = line.find_first_not_of(" \t", key.size() + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<KLCrashProcessInfo> KLCrashProcessInfo::currentProcessInfo() {
    return forProcessID(getpid());
}

std::string KLCrashProcessInfo::executablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::optional<KLCrashProcessInfo> KLCrashProcessInfo::forProcessID(pid_t processID) {
    klcrash_process_stat stat{};
    if (!klcrash_process_stat_prepare() || !klcrash_process_stat_read(processID, &stat))
        return std::nullopt;
    const std::optional<std::string> status =
        klcrash_read_text_file("/proc/" + std::to_string(processID) + "/status");
    // The process may end between the two reads, so a missing status counts as no process.
    const std::optional<std::string> tracer = status ? keyedValue(*status, "TracerPid") : std::nullopt;
    if (!tracer)
        return std::nullopt;

    KLCrashProcessInfo info;
    info.processID_ = processID;
    // The kernel's length limit can split a multi-byte character, and the prefix drops the broken
    // tail.
    std::string command(
        stat.command,
        klcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(stat.command), stat.command_length));
    if (!command.empty())
        info.processName_ = std::move(command);
    info.parentProcessID_ = stat.parent_process_id;
    info.traced_ = std::stol(*tracer) != 0;
    info.startTime_.tv_sec = static_cast<time_t>(stat.start_seconds);
    info.startTime_.tv_usec = static_cast<suseconds_t>(stat.start_microseconds);
    return info;
}
