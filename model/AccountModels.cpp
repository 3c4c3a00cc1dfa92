/*
 * Converts the account data between JSON and the app's value types, in both directions. Decoding
 * is nested: a payload decodes its user and the user its billing, each level passing down the path
 * of the member it opens, so that a fault deep inside can be told by its place. No level here
 * catches an error, so one bad member fails the whole payload. The toJson methods build the same
 * nesting, and a key changed on one side must change on the other.
 */
#include "model/AccountModels.h"

#include "model/JsonDecoding.h"

namespace tavlen {

NativeBilling NativeBilling::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // The three quota numbers are taken as sent and not checked against each other: a limit of 100
    // with 30 used and 60 remaining decodes as it stands.
    return {
        .plan = json.string("plan"),
        .status = json.string("status"),
        .quotaLimit = json.int64("quotaLimit"),
        .quotaUsed = json.int64("quotaUsed"),
        .quotaRemaining = json.int64("quotaRemaining"),
        .periodEndsAt = json.string("periodEndsAt"),
        .maxInputChars = json.int64("maxInputChars"),
        .upgradeUrl = json.string("upgradeUrl"),
        .manageUrl = json.string("manageUrl"),
    };
}

QJsonObject NativeBilling::toJson() const {
    return {
        {QStringLiteral("plan"), plan},
        {QStringLiteral("status"), status},
        {QStringLiteral("quotaLimit"), quotaLimit},
        {QStringLiteral("quotaUsed"), quotaUsed},
        {QStringLiteral("quotaRemaining"), quotaRemaining},
        {QStringLiteral("periodEndsAt"), periodEndsAt},
        {QStringLiteral("maxInputChars"), maxInputChars},
        {QStringLiteral("upgradeUrl"), upgradeUrl},
        {QStringLiteral("manageUrl"), manageUrl},
    };
}

NativeUser NativeUser::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    std::optional<NativeBilling> billing;
    // Without a billing value the user decodes with none, but one that is there must decode in
    // full.
    if (auto billingJson = json.optionalValue("billing")) {
        billing = NativeBilling::fromJson(*billingJson, json.pathOf("billing"));
    }
    // Billing is already decoded here, so its fault is thrown before one in id or name.
    return {
        .id = json.string("id"),
        .name = json.string("name"),
        .email = json.string("email"),
        .emailVerified = json.boolean("emailVerified"),
        .image = json.optionalString("image"),
        .billing = std::move(billing),
    };
}

QJsonObject NativeUser::toJson() const {
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("email"), email},
        {QStringLiteral("emailVerified"), emailVerified},
    };
    // Only none is left out; an image that is set but empty is still written.
    if (image) {
        json.insert(QStringLiteral("image"), *image);
    }
    if (billing) {
        json.insert(QStringLiteral("billing"), billing->toJson());
    }
    return json;
}

NativeUserPayload NativeUserPayload::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    return {
        .user = NativeUser::fromJson(json.required("user"), json.pathOf("user")),
        .shouldShowOnboarding = json.boolean("shouldShowOnboarding"),
    };
}

QJsonObject NativeUserPayload::toJson() const {
    return {
        {QStringLiteral("user"), user.toJson()},
        {QStringLiteral("shouldShowOnboarding"), shouldShowOnboarding},
    };
}

NativeSessionPayload NativeSessionPayload::fromJson(const QJsonValue& value, const QString& path) {
    const JsonObjectReader json(value, path);
    // expiresAt is not parsed, so text that is no date passes here and a caller that needs the
    // time must handle it.
    return {
        .token = json.string("token"),
        .expiresAt = json.string("expiresAt"),
        .user = NativeUser::fromJson(json.required("user"), json.pathOf("user")),
        .shouldShowOnboarding = json.boolean("shouldShowOnboarding"),
    };
}

QJsonObject NativeSessionPayload::toJson() const {
    return {
        {QStringLiteral("token"), token},
        {QStringLiteral("expiresAt"), expiresAt},
        {QStringLiteral("user"), user.toJson()},
        {QStringLiteral("shouldShowOnboarding"), shouldShowOnboarding},
    };
}

}  // namespace tavlen
