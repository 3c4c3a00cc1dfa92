#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <optional>
#include <string>

// Facts about one process, read from /proc/<pid>.
class KLCrashProcessInfo {
public:
    /// Nothing when the process does not exist (or was already reaped) or /proc cannot be read.
    static std::optional<KLCrashProcessInfo> forProcessID(pid_t processID);
    static std::optional<KLCrashProcessInfo> currentProcessInfo();
    /// The running program's file, /proc/self/exe resolved; empty when that cannot be read.
    static std::string executablePath();

    pid_t processID() const { return processID_; }
    /// The command name cut to its valid UTF-8 prefix; nothing when that is empty.
    const std::optional<std::string>& processName() const { return processName_; }
    pid_t parentProcessID() const { return parentProcessID_; }
    /// Whether a debugger or tracer is attached.
    bool isTraced() const { return traced_; }
    /// Wall-clock time at which the process started.
    const timeval& startTime() const { return startTime_; }

private:
    KLCrashProcessInfo() = default;

    pid_t processID_ = 0;
    std::optional<std::string> processName_;
    pid_t parentProcessID_ = 0;
    bool traced_ = false;
    timeval startTime_{};
};
