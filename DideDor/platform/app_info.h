// What the host application tells the SDK about itself before set-up: the stand-in for the
// bundle's identifier and version keys.
#pragma once

#include <string>

namespace didedor {

struct DideDorAppInfo {
    std::string identifier;    // reverse-domain name; names the data folder
    std::string shortVersion;  // e.g. "1.4.0"
    std::string build;         // e.g. "142"
    std::string executableName = defaultExecutableName();

    // The basename of /proc/self/exe, or "" when the link cannot be read.
    static std::string defaultExecutableName();
};

// Process-wide; safe to call from any thread.
void setAppInfo(DideDorAppInfo info);
DideDorAppInfo currentAppInfo();

}  // namespace didedor
