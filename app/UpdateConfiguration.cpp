/*
 * Assembles the updater's settings from the environment, the build and Qt's application data. An
 * override or key that fails its check is logged and replaced, by the release feed or by an empty
 * key. The version and the cache path come from what main() has set on the application, so those
 * calls must come first.
 */
#include "app/UpdateConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcUpdateConfiguration, "tavlen.updater")

namespace tavlen {
namespace {

const char* const kReleaseFeed = "https://tavlentext.com/updates/appcast.xml";

}  // namespace

QByteArray releasePublicKeyFrom(const QString& base64) {
    if (base64.trimmed().isEmpty()) {
        qCInfo(lcUpdateConfiguration) << "This build has no release key: updates are off";
        return {};
    }
    // Without the abort flag Qt skips invalid characters, and a key with a stray one could still
    // decode to the right size.
    const auto key =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != updater::UpdaterConfiguration::kPublicKeyBytes) {
        qCWarning(lcUpdateConfiguration)
            << "The build's release key is not 32 bytes of base64: updates are off";
        return {};
    }
    return key.decoded;
}

QUrl updateFeedFrom(const QString& override) {
    if (override.isEmpty()) {
        return QUrl(QString::fromLatin1(kReleaseFeed));
    }
    const QUrl url(override, QUrl::StrictMode);
    // The host test is needed as well: "appcast.xml" alone is a valid relative URL, yet names no
    // server.
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcUpdateConfiguration) << "Ignoring TAVLEN_UPDATE_FEED, not a URL:" << override;
        return QUrl(QString::fromLatin1(kReleaseFeed));
    }
    return url;
}

updater::UpdaterConfiguration standardUpdaterConfiguration() {
    return {.feedUrl = updateFeedFrom(qEnvironmentVariable("TAVLEN_UPDATE_FEED")),
            .publicKey = releasePublicKeyFrom(QStringLiteral(TAVLEN_UPDATE_PUBLIC_KEY)),
            .currentVersion = QCoreApplication::applicationVersion(),
            .systemVersion = QSysInfo::productVersion(),
            .downloadFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .filePath(QStringLiteral("updates"))};
}

}  // namespace tavlen
