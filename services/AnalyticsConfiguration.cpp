/*
 * Builds the settings the analytics SDK starts with. forThisProgram gathers the compiled-in values
 * and the environment, resolve picks between them and tidies them, and the program's identity is
 * added last. isEnabled and sdkConfig then read the finished value. sdkConfig does not look at
 * whether the token is usable, so callers ask isEnabled first.
 */
#include "services/AnalyticsConfiguration.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include "DideDor/transport/config.h"
#include "services/AnalyticsPrivacyFilter.h"
#include "services/ProgramIdentifier.h"

// Defined in AnalyticsService.cpp, so the warning below shares that file's category.
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)

namespace tavlen {
namespace {

// Keeps "unset" apart from "set to nothing": the first gives nullopt and leaves the built value in
// force, the second gives an empty string that replaces it.
std::optional<QString> environmentOverride(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

}  // namespace

bool AnalyticsConfiguration::isEnabled() const {
    const bool placeholder =
        projectToken.startsWith(QLatin1String("$(")) || projectToken.startsWith(QLatin1String("${"));
    return !projectToken.isEmpty() && !placeholder;
}

std::shared_ptr<didedor::DideDorConfig> AnalyticsConfiguration::sdkConfig() const {
    auto config = std::make_shared<didedor::DideDorConfig>(projectToken.toStdString(), host.toStdString());
    config->captureApplicationLifecycleEvents = false;
    config->captureScreenViews = false;
    config->enableSwizzling = false;
    config->preloadFeatureFlags = false;
    config->sendFeatureFlagEvent = false;
    config->setDefaultPersonProperties = false;
    config->personProfiles = didedor::DideDorPersonProfiles::identifiedOnly;
    config->setBeforeSend({&privacyFiltered});
    // The filter keeps no state, so the SDK may run it on its queue's worker, away from the
    // service's thread that captures.
    config->beforeSendMayRunOnWorker = true;
    // The SDK says so only in its debug log, which the program leaves off.
    if (const auto& unreadable = config->unreadableHost()) {
        qCWarning(lcAnalytics).noquote() << "The analytics host" << QString::fromStdString(*unreadable)
                                         << "cannot be read as a URL; analytics go to"
                                         << QString::fromStdString(config->host()) << "instead.";
    }
    return config;
}

AnalyticsConfiguration AnalyticsConfiguration::resolve(const QString& builtToken, const QString& builtHost,
                                                       const std::optional<QString>& tokenOverride,
                                                       const std::optional<QString>& hostOverride) {
    AnalyticsConfiguration configuration;
    // Trimming comes after the choice, so an override of blanks ends as an empty token and
    // isEnabled turns false; the built token does not come back.
    configuration.projectToken = tokenOverride.value_or(builtToken).trimmed();
    configuration.host = hostOverride.value_or(builtHost).trimmed();
    // Tested after trimming: a blank host override leads to the SDK's default host, not to
    // builtHost.
    if (configuration.host.isEmpty()) {
        configuration.host = QString::fromUtf8(didedor::DideDorConfig::defaultHost.data(),
                                               qsizetype(didedor::DideDorConfig::defaultHost.size()));
    }
    return configuration;
}

AnalyticsConfiguration AnalyticsConfiguration::forThisProgram() {
    AnalyticsConfiguration configuration =
        resolve(QStringLiteral(TAVLEN_DIDEDOR_PROJECT_TOKEN), QStringLiteral(TAVLEN_DIDEDOR_HOST),
                environmentOverride("DIDEDOR_PROJECT_TOKEN"), environmentOverride("DIDEDOR_HOST"));
    // The program has no build number apart from its version; the updater orders by it too.
    const std::string version = QCoreApplication::applicationVersion().toStdString();
    // resolve leaves appInfo at its defaults, so it is filled here. The version is read once, at
    // this call, and a later change to the application's version is not picked up.
    configuration.appInfo.identifier = programIdentifier().toStdString();
    configuration.appInfo.shortVersion = version;
    configuration.appInfo.build = version;
    return configuration;
}

}  // namespace tavlen
