// Where the analytics go: the build's token and host, the environment's overrides, and the SDK
// configuration the service sets up with.
#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/config.h"
#include "services/AnalyticsConfiguration.h"

namespace {

using tavlen::AnalyticsConfiguration;

// Feeds token and host values straight into resolve, so no test depends on the real environment.
// The first two tests look at the resolved values, the third at the SDK configuration built from
// them, including its event filter, and the last at the warning for an unreadable host. The
// expected default host is taken from the SDK's own constant, so the tests follow it if it
// changes.
const QString kDefaultHost = QString::fromLatin1(didedor::DideDorConfig::defaultHost.data(),
                                                 qsizetype(didedor::DideDorConfig::defaultHost.size()));

TEST(AnalyticsConfigurationTest, TheEnvironmentReplacesTheBuildsValuesAndEverythingIsTrimmed) {
    struct Case {
        QString builtToken;
        QString builtHost;
        // nullopt means that the variable is not set and the build's value stays. A QString, even
        // an empty one, means that it is set and replaces that value.
        std::optional<QString> tokenOverride;
        std::optional<QString> hostOverride;
        QString token;
        QString host;
    };
    // An empty token stays empty, while an empty or blank host becomes the SDK's default. In the
    // third case the empty overrides therefore give no token but a usable host, even though the
    // build supplied both.
    const Case cases[] = {
        {" tok_built \n", "\thttps://built.example\n", std::nullopt, std::nullopt, "tok_built",
         "https://built.example"},
        {"tok_built", "https://built.example", QStringLiteral(" tok_env "),
         QStringLiteral(" http://127.0.0.1:8787 "), "tok_env", "http://127.0.0.1:8787"},
        // Set but empty: the build's token is switched off, the build's host falls back.
        {"tok_built", "https://built.example", QString(), QString(), "", kDefaultHost},
        {"", "", std::nullopt, std::nullopt, "", kDefaultHost},
        {"", " \n ", std::nullopt, std::nullopt, "", kDefaultHost},
    };
    for (const Case& c : cases) {
        const AnalyticsConfiguration resolved =
            AnalyticsConfiguration::resolve(c.builtToken, c.builtHost, c.tokenOverride, c.hostOverride);
        EXPECT_EQ(resolved.projectToken, c.token) << c.builtToken.toStdString();
        EXPECT_EQ(resolved.host, c.host) << c.builtHost.toStdString();
    }
}

TEST(AnalyticsConfigurationTest, AnalyticsAreOffWithoutATokenOrWithAnUnfilledPlaceholder) {
    // A value counts as an unfilled placeholder when all of it has the form $(...) or ${...}. In
    // tok_$(odd) the same characters are just part of a longer token, so analytics stay on.
    const std::pair<const char*, bool> cases[] = {
        {"tok_abc123", true},
        {"", false},
        {"   ", false},
        {"$(DIDEDOR_PROJECT_TOKEN)", false},
        {"${TAVLEN_DIDEDOR_PROJECT_TOKEN}", false},
        {"tok_$(odd)", true},
    };
    for (const auto& [token, enabled] : cases) {
        const auto resolved = AnalyticsConfiguration::resolve(QString::fromLatin1(token), QString(),
                                                              std::nullopt, std::nullopt);
        EXPECT_EQ(resolved.isEnabled(), enabled) << '"' << token << '"';
    }
}

TEST(AnalyticsConfigurationTest, TheSdkIsConfiguredWithoutAutomaticEventsAndWithThePrivacyFilter) {
    const auto configuration = AnalyticsConfiguration::resolve(
        QStringLiteral("tok_abc123"), QStringLiteral("http://127.0.0.1:8787"), std::nullopt, std::nullopt);
    const auto config = configuration.sdkConfig();
    EXPECT_EQ(config->projectToken(), "tok_abc123");
    EXPECT_EQ(config->host(), "http://127.0.0.1:8787");
    EXPECT_FALSE(config->captureApplicationLifecycleEvents);
    EXPECT_FALSE(config->captureScreenViews);
    EXPECT_FALSE(config->enableSwizzling);
    EXPECT_FALSE(config->preloadFeatureFlags);
    EXPECT_FALSE(config->sendFeatureFlagEvent);
    EXPECT_FALSE(config->setDefaultPersonProperties);
    EXPECT_EQ(config->personProfiles, didedor::DideDorPersonProfiles::identifiedOnly);
    EXPECT_TRUE(config->beforeSendMayRunOnWorker);

    // Every event carries one property that may be sent and one with free text that must not, so
    // the name and the property rules can be tested with the same data.
    const auto event = [](const char* name) {
        return didedor::DideDorEvent(name, "anonymous-1", {{"text", "secret"}, {"rewrite_mode", "casual"}},
                                     std::chrono::system_clock::now(),
                                     didedor::TimeBasedEpochGenerator::shared().v7());
    };
    // An empty result means that the event is dropped entirely, even though screen capture is
    // already switched off above.
    EXPECT_FALSE(config->beforeSend->run(event("$screen")));
    const auto kept = config->beforeSend->run(event("rewrite_failed"));
    ASSERT_TRUE(kept);
    // Comparing the whole set shows both that the text is gone and that nothing else was added.
    EXPECT_EQ(kept->properties, (nlohmann::json{{"rewrite_mode", "casual"}}));
}

// A host given without its scheme still gives way to the SDK's default host, and the program says
// so where its warnings go: the SDK's own line is in its debug log, which the program leaves off.
TEST(AnalyticsConfigurationTest, AHostThatCannotBeReadIsNamedInAWarningWithTheHostUsedInstead) {
    // Static because the handler below is a plain function pointer, so its lambda cannot capture a
    // local list.
    static QStringList warnings;
    // The handler applies to the whole process, so the previous one is kept and has to be put
    // back.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg) {
                warnings.append(message);
            }
        });
    // The first host has no scheme and must cause the warning; the second differs only by having
    // one and must not. One expected entry covers both.
    for (const char* host : {"127.0.0.1:8787", "http://127.0.0.1:8787"}) {
        AnalyticsConfiguration::resolve(QStringLiteral("tok_abc123"), QString::fromLatin1(host), std::nullopt,
                                        std::nullopt)
            .sdkConfig();
    }
    // Restored before the comparison, so later messages go where they normally do.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{"The analytics host 127.0.0.1:8787 cannot be read as a URL; analytics go "
                                    "to " +
                                    kDefaultHost + " instead."});
}

}  // namespace
