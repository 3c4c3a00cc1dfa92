/*
 * Picks the service's root URL and builds the page addresses on it. The environment variable is
 * read once, at the first call of root, and each page keeps its own URL after its first call, so a
 * later change of the variable has no effect in a running process.
 */
#include "services/ServiceUrls.h"

#include "services/HttpTransfer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServiceUrls, "tavlen.services")

namespace tavlen::ServiceUrls {
namespace {

const char* const kDefaultRoot = "https://tavlentext.com";

QUrl page(const char* path) {
    return endpointUrl(root(), QString::fromLatin1(path));
}

}  // namespace

QUrl rootFrom(const QString& override) {
    if (override.isEmpty()) {
        return QUrl(QString::fromLatin1(kDefaultRoot));
    }
    const QUrl url(override, QUrl::StrictMode);
    const bool httpScheme = url.scheme() == u"http" || url.scheme() == u"https";
    // A root with a path passes; a bare host name fails, since it has no http scheme.
    if (!url.isValid() || !httpScheme || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        qCWarning(lcServiceUrls) << "Ignoring TAVLEN_SERVICE_URL, not an http(s) root URL:" << override;
        return QUrl(QString::fromLatin1(kDefaultRoot));
    }
    return url;
}

QUrl root() {
    static const QUrl url = rootFrom(qEnvironmentVariable("TAVLEN_SERVICE_URL"));
    return url;
}

QUrl privacy() {
    static const QUrl url = page("/privacy");
    return url;
}

QUrl terms() {
    static const QUrl url = page("/terms");
    return url;
}

QUrl support() {
    static const QUrl url = page("/support");
    return url;
}

}  // namespace tavlen::ServiceUrls
