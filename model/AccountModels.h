// The signed-in account as the rewrite service describes it. JSON keys equal the field names;
// decoding is strict (see JsonDecoding.h) and throws DecodingError; encoding leaves out an
// optional field that is none.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavlen {

struct NativeBilling {
    QString plan;
    QString status;
    qint64 quotaLimit = 0;
    qint64 quotaUsed = 0;
    qint64 quotaRemaining = 0;
    // The end of the quota period, kept as the service's text.
    QString periodEndsAt;
    qint64 maxInputChars = 0;
    QString upgradeUrl;
    QString manageUrl;

    bool operator==(const NativeBilling&) const = default;

    static NativeBilling fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
};

struct NativeUser {
    QString id;
    QString name;
    QString email;
    bool emailVerified = false;
    std::optional<QString> image;
    std::optional<NativeBilling> billing;

    bool operator==(const NativeUser&) const = default;

    static NativeUser fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
};

// The answer of "me" and of completing onboarding.
struct NativeUserPayload {
    NativeUser user;
    bool shouldShowOnboarding = false;

    static NativeUserPayload fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
};

// The answer of the code exchange and of a completed poll.
struct NativeSessionPayload {
    QString token;
    // The token's expiry, kept as the service's text.
    QString expiresAt;
    NativeUser user;
    bool shouldShowOnboarding = false;

    static NativeSessionPayload fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
};

}  // namespace tavlen
