/*
 * Decides whether a stack frame counts as the application's code by comparing the start of its
 * module name and image path with configured and built-in prefixes.
 */
#include "DideDor/errors/in_app_rules.h"

#include <algorithm>
#include <array>

namespace didedor {
namespace {

// Libraries of the system and the toolkit that are never the application's code, wherever
// they were installed from.
constexpr std::array<std::string_view, 11> kSystemModulePrefixes = {
    "libc.so", "libc-",   "libstdc++", "libgcc_s", "ld-linux",  "libm.so",
    "libQt6",  "libglib", "libxcb",    "libX11",   "linux-vdso"};

// The trailing slash ends the folder name, so /library/a.so does not match /lib/.
constexpr std::array<std::string_view, 4> kSystemLibraryFolders = {"/lib/", "/lib64/", "/usr/lib/",
                                                                   "/usr/lib64/"};

template <typename Prefixes>
bool startsWithAny(std::string_view text, const Prefixes& prefixes) {
    return std::any_of(std::begin(prefixes), std::end(prefixes), [text](const auto& prefix) {
        // Every text starts with the empty string, so an empty entry in a host's list is skipped
        // instead of matching all modules.
        return !std::string_view(prefix).empty() && text.starts_with(prefix);
    });
}

}  // namespace

bool isSystemImagePath(const std::optional<std::string>& path) {
    return path && startsWithAny(*path, kSystemLibraryFolders);
}

bool isInAppFrame(std::string_view module, const std::optional<std::string>& path,
                  const DideDorErrorTrackingConfig& config) {
    // Checked first so that a host can claim a module the built-in list names: an include of
    // libQt6 makes libQt6Core.so.6 in-app.
    if (startsWithAny(module, config.inAppIncludes)) {
        return true;
    }
    if (startsWithAny(module, config.inAppExcludes) || startsWithAny(module, kSystemModulePrefixes)) {
        return false;
    }
    return !isSystemImagePath(path) && config.inAppByDefault;
}

}  // namespace didedor
