#include "DideDor/platform/temporary_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

namespace didedor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp-";

// The writer's process id, when the name carries one (names of older versions do not).
std::optional<pid_t> writerOf(std::string_view name) {
    name.remove_prefix(kTemporaryPrefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool isRunning(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Seconds since 1970 at which this process started, from the kernel's boot time and the
// process's start in clock ticks since boot. Both round down, so the result is never later than
// the real start, and no temporary this process wrote looks older than it.
std::optional<double> processStartTime() {
    std::ifstream statFile("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t commandEnd = stat.rfind(')');
    if (commandEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(commandEnd + 1));
    std::string field;
    // The start time is field 22; fields 3 to 21 come after the command's closing parenthesis.
    for (int index = 3; index < 22 && fields >> field;) {
        ++index;
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) {
        return std::nullopt;
    }
    std::ifstream kernelStat("/proc/stat");
    std::string key;
    long long bootTime = -1;
    while (kernelStat >> key) {
        if (key == "btime") {
            kernelStat >> bootTime;
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootTime < 0 || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(bootTime) +
           static_cast<double>(ticks / static_cast<unsigned long long>(ticksPerSecond));
}

bool isAbandoned(const fs::path& file, pid_t writer) {
    if (writer != ::getpid()) {
        return !isRunning(writer);
    }
    static const std::optional<double> startedAt = processStartTime();
    struct stat status {};
    if (!startedAt || ::lstat(file.c_str(), &status) != 0) {
        return false;
    }
    return static_cast<double>(status.st_mtim.tv_sec) < *startedAt;
}

}  // namespace

std::string temporaryPatternFor(const fs::path& target) {
    std::string pattern = (target.parent_path() / kTemporaryPrefix).string();
    pattern += std::to_string(::getpid());
    pattern += '-';
    pattern += target.filename().string();
    pattern += "-XXXXXX";
    return pattern;
}

bool isTemporaryFileName(std::string_view name) {
    return name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

void removeTemporaryFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!isTemporaryFileName(name)) {
            continue;
        }
        const auto writer = writerOf(name);
        if (!writer || isAbandoned(entry->path(), *writer)) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

}  // namespace didedor
