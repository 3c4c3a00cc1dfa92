// The usage report of the signed-in user. JSON keys equal the field names; decoding is strict
// (see JsonDecoding.h) and throws DecodingError. Tone strings stay as the service sends them: turn
// them into a look with toneLook() of RewriteTone.h.
#pragma once

#include "model/AccountModels.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tavlen {

struct UsageSummary {
    qint64 totalRewrites = 0;
    qint64 todayRewrites = 0;
    qint64 last7DaysRewrites = 0;
    qint64 last30DaysRewrites = 0;
    qint64 inputCharCount = 0;
    qint64 outputCharCount = 0;
    qint64 inputWordCount = 0;
    qint64 outputWordCount = 0;
    qint64 netCharDelta = 0;
    // A tone raw value; none when there is no favourite.
    std::optional<QString> favoriteTone;

    bool operator==(const UsageSummary&) const = default;
    static UsageSummary fromJson(const QJsonValue& value, const QString& path);
    QJsonObject toJson() const;
};

struct UsageToneStats {
    QString tone;
    qint64 rewriteCount = 0;
    qint64 inputCharCount = 0;
    qint64 outputCharCount = 0;
    qint64 inputWordCount = 0;
    qint64 outputWordCount = 0;
    qint64 netCharDelta = 0;

    const QString& id() const { return tone; }
    bool operator==(const UsageToneStats&) const = default;
    static UsageToneStats fromJson(const QJsonValue& value, const QString& path);
    QJsonObject toJson() const;
};

struct UsageDayStats {
    // The day as the service's text; not parsed.
    QString date;
    qint64 rewriteCount = 0;

    const QString& id() const { return date; }
    bool operator==(const UsageDayStats&) const = default;
    static UsageDayStats fromJson(const QJsonValue& value, const QString& path);
    QJsonObject toJson() const;
};

struct UsageRecentEvent {
    QString id;
    QString tone;
    qint64 inputCharCount = 0;
    qint64 outputCharCount = 0;
    qint64 inputWordCount = 0;
    qint64 outputWordCount = 0;
    qint64 netCharDelta = 0;
    // Read with decodeIso8601Date(); compared as instants.
    QDateTime createdAt;

    bool operator==(const UsageRecentEvent&) const = default;
    static UsageRecentEvent fromJson(const QJsonValue& value, const QString& path);
    QJsonObject toJson() const;
};

struct UsageStats {
    std::optional<NativeBilling> billing;
    UsageSummary summary;
    QList<UsageToneStats> tones;
    QList<UsageDayStats> days;
    QList<UsageRecentEvent> recent;

    bool operator==(const UsageStats&) const = default;
    static UsageStats fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
};

}  // namespace tavlen
