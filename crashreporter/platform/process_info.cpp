#include "crashreporter/platform/process_info.h"

#include "crashreporter/platform/text_file.h"
#include "crashreporter/platform/utf8_prefix.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

// The kernel keeps at most this many bytes of a command name, its NUL included.
constexpr size_t kCommandNameBytes = 16;
// Fields of /proc/<pid>/stat after the command name, counted from the state field.
constexpr size_t kParentField = 1;
constexpr size_t kStartTimeField = 19;

// The value of a "Key:\tvalue" line of a /proc status-style file.
std::optional<std::string> keyedValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) == 0 && line.size() > key.size() && line[key.size()] == ':') {
            const size_t start = line.find_first_not_of(" \t", key.size() + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::nullopt;
}

std::optional<unsigned long long> bootTimeSeconds() {
    const std::optional<std::string> stat = klcrash_read_text_file("/proc/stat");
    if (!stat)
        return std::nullopt;
    std::istringstream lines(*stat);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long seconds = 0;
        if (std::sscanf(line.c_str(), "btime %llu", &seconds) == 1)
            return seconds;
    }
    return std::nullopt;
}

}  // namespace

std::optional<KLCrashProcessInfo> KLCrashProcessInfo::currentProcessInfo() {
    return forProcessID(getpid());
}

std::optional<KLCrashProcessInfo> KLCrashProcessInfo::forProcessID(pid_t processID) {
    const std::string folder = "/proc/" + std::to_string(processID);
    const std::optional<std::string> stat = klcrash_read_text_file(folder + "/stat");
    const std::optional<std::string> status = klcrash_read_text_file(folder + "/status");
    const std::optional<unsigned long long> bootTime = bootTimeSeconds();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!stat || !status || !bootTime || ticksPerSecond <= 0)
        return std::nullopt;

    // The command name sits in parentheses and may itself contain ")" and spaces.
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    std::istringstream rest(stat->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    const std::optional<std::string> tracer = keyedValue(*status, "TracerPid");
    if (fields.size() <= kStartTimeField || !tracer)
        return std::nullopt;

    KLCrashProcessInfo info;
    info.processID_ = processID;
    std::string command = stat->substr(open + 1, std::min(close - open - 1, kCommandNameBytes));
    command.resize(
        klcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(command.data()), command.size()));
    if (!command.empty())
        info.processName_ = std::move(command);
    info.parentProcessID_ = static_cast<pid_t>(std::stol(fields[kParentField]));
    info.traced_ = std::stol(*tracer) != 0;
    const unsigned long long ticks = std::stoull(fields[kStartTimeField]);
    const auto perSecond = static_cast<unsigned long long>(ticksPerSecond);
    info.startTime_.tv_sec = static_cast<time_t>(*bootTime + ticks / perSecond);
    info.startTime_.tv_usec = static_cast<suseconds_t>((ticks % perSecond) * 1000000 / perSecond);
    return info;
}
