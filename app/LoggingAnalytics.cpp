#include "app/LoggingAnalytics.h"

#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(lcAnalytics, "tavlen.analytics")

namespace tavlen {

void LoggingAnalytics::capture(const QString& event, const QVariantMap& properties) {
    // Property values are modes, buckets and timings only; the callers never put text in them.
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact);
    qCDebug(lcAnalytics).noquote() << "event" << event << json;
}

void LoggingAnalytics::identify(const QString& userId) {
    if (!userId.isEmpty()) {
        qCDebug(lcAnalytics) << "identified the signed-in user";
    }
}

void LoggingAnalytics::reset() {
    qCDebug(lcAnalytics) << "identity reset";
}

}  // namespace tavlen
