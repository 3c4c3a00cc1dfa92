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
// The public half of the release signing key; only packages signed with its private half install.
const char* const kReleasePublicKeyBase64 = "n4QAFmmkh8e6kgvOIHVZ+MgpxCfX/Vtxk8EI9m8iI10=";

}  // namespace

QUrl updateFeedFrom(const QString& override) {
    if (override.isEmpty()) {
        return QUrl(QString::fromLatin1(kReleaseFeed));
    }
    const QUrl url(override, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcUpdateConfiguration) << "Ignoring TAVLEN_UPDATE_FEED, not a URL:" << override;
        return QUrl(QString::fromLatin1(kReleaseFeed));
    }
    return url;
}

updater::UpdaterConfiguration standardUpdaterConfiguration() {
    return {.feedUrl = updateFeedFrom(qEnvironmentVariable("TAVLEN_UPDATE_FEED")),
            .publicKey = QByteArray::fromBase64(kReleasePublicKeyBase64),
            .currentVersion = QCoreApplication::applicationVersion(),
            .systemVersion = QSysInfo::productVersion(),
            .downloadFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                  .filePath(QStringLiteral("updates"))};
}

}  // namespace tavlen
