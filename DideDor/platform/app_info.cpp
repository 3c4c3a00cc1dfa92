#include "DideDor/platform/app_info.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace didedor {

namespace {

// Never destroyed: the SDK's detached worker threads may still read the record while the
// process runs its exit handlers.
std::mutex& appInfoMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

DideDorAppInfo& storedAppInfo() {
    static auto* info = new DideDorAppInfo;
    return *info;
}

}  // namespace

std::string DideDorAppInfo::defaultExecutableName() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.filename().string();
}

void setAppInfo(DideDorAppInfo info) {
    std::lock_guard lock(appInfoMutex());
    storedAppInfo() = std::move(info);
}

DideDorAppInfo currentAppInfo() {
    std::lock_guard lock(appInfoMutex());
    return storedAppInfo();
}

}  // namespace didedor
