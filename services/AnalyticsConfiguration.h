// Where the program's analytics go and what it tells the analytics SDK about itself. The project
// token and the ingestion host are compiled in from the build's configuration (the CMake cache
// values TAVLEN_DIDEDOR_PROJECT_TOKEN and TAVLEN_DIDEDOR_HOST); the environment variables
// DIDEDOR_PROJECT_TOKEN and DIDEDOR_HOST replace them when they are set, even to nothing, so an
// empty DIDEDOR_PROJECT_TOKEN switches analytics off in a build that has a token.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "DideDor/platform/app_info.h"

namespace didedor {
class DideDorConfig;
}

namespace tavlen {

struct AnalyticsConfiguration {
    QString projectToken;  // trimmed
    QString host;          // trimmed; the SDK's default host when none is configured
    didedor::DideDorAppInfo appInfo;

    // False without a token, or with a placeholder that the build never filled in ("$(…)" or
    // "${…}"): then no SDK call is made at all.
    bool isEnabled() const;
    // The SDK's configuration: the token and host, lifecycle events, screen views, method
    // swizzling, flag preloading, flag-called events and default person properties off, person
    // profiles for identified users only, and the privacy filter as its only before-send step. A
    // host that cannot be read as a URL is replaced by the SDK's default host, with a warning.
    std::shared_ptr<didedor::DideDorConfig> sdkConfig() const;

    // Each override, when set, replaces the built value before trimming.
    static AnalyticsConfiguration resolve(const QString& builtToken, const QString& builtHost,
                                          const std::optional<QString>& tokenOverride,
                                          const std::optional<QString>& hostOverride);
    // This build's values with this process's environment, and this program's identity.
    static AnalyticsConfiguration forThisProgram();
};

}  // namespace tavlen
