/*
 * Turns JSON bytes into typed values and reports failures as exceptions. Bytes are parsed into a
 * value, a reader wraps one object together with its path, and typed getters fetch members by key.
 * Getters for mandatory members first check presence, then null, then type, so the error kind
 * tells which check failed first. The path is extended with the key only when an error is built.
 */
#include "model/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLatin1String>

#include <utility>

namespace tavlen {

DecodingError::DecodingError(Kind kind, QString path, QString description)
    : kind_(kind), path_(std::move(path)), description_(std::move(description)) {}

// Absent and null members share one text; wrong types and corrupt data share the other. The
// specific cause stays in description().
QString DecodingError::errorDescription() const {
    if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound) {
        return QStringLiteral("The data couldn't be read because it is missing.");
    }
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

QJsonValue parseJson(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // The path is empty because the failure concerns the whole document, not a member.
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, QString(),
            QStringLiteral("The given data was not valid JSON (%1).").arg(error.errorString()));
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The error uses path_, not the parameter, which has already been moved from.
JsonObjectReader::JsonObjectReader(const QJsonValue& value, QString path) : path_(std::move(path)) {
    if (!value.isObject()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path_, QStringLiteral("Expected an object."));
    }
    object_ = value.toObject();
}

// Key "plan" under path "user.billing" gives "user.billing.plan"; at the root, where the path is
// empty, it gives just "plan".
QString JsonObjectReader::pathOf(const char* key) const {
    const QString name = QString::fromLatin1(key);
    return path_.isEmpty() ? name : path_ + QLatin1Char('.') + name;
}

QJsonValue JsonObjectReader::required(const char* key) const {
    const auto found = object_.constFind(QLatin1StringView(key));
    if (found == object_.constEnd()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, pathOf(key), QStringLiteral("Missing key."));
    }
    if (found->isNull()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, pathOf(key),
                            QStringLiteral("Value is null."));
    }
    return *found;
}

// The type test is passed as a pointer to a QJsonValue member function, so one check serves all
// getters. Without it, conversions such as toString() would quietly return a default for a value
// of the wrong type.
QJsonValue JsonObjectReader::ofType(const char* key, const QJsonValue& value,
                                    bool (QJsonValue::*isType)() const, const char* expected) const {
    if (!(value.*isType)()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, pathOf(key),
                            QStringLiteral("Expected %1.").arg(QLatin1StringView(expected)));
    }
    return value;
}

QString JsonObjectReader::string(const char* key) const {
    return ofType(key, required(key), &QJsonValue::isString, "a string").toString();
}

// Leniency covers only absence and null: a member that is present with another type, such as a
// number, still throws.
std::optional<QString> JsonObjectReader::optionalString(const char* key) const {
    const std::optional<QJsonValue> value = optionalValue(key);
    if (!value) {
        return std::nullopt;
    }
    return ofType(key, *value, &QJsonValue::isString, "a string").toString();
}

qint64 JsonObjectReader::int64(const char* key) const {
    // isDouble holds for every JSON number, so this rejects "3" but lets 1.5 through to the test
    // below.
    const QJsonValue value = ofType(key, required(key), &QJsonValue::isDouble, "a 64-bit integer");
    // toInteger() falls back to its argument for anything that is not a whole 64-bit number, so two
    // different fallbacks agree only on a real integer.
    const qint64 first = value.toInteger(0);
    // 1.5 yields 0 and then 1, which differ, so it throws; 3 yields 3 both times.
    if (first != value.toInteger(1)) {
        throw DecodingError(DecodingError::Kind::typeMismatch, pathOf(key),
                            QStringLiteral("Expected a 64-bit integer."));
    }
    return first;
}

bool JsonObjectReader::boolean(const char* key) const {
    return ofType(key, required(key), &QJsonValue::isBool, "a Boolean").toBool();
}

QJsonArray JsonObjectReader::array(const char* key) const {
    return ofType(key, required(key), &QJsonValue::isArray, "an array").toArray();
}

std::optional<QJsonValue> JsonObjectReader::optionalValue(const char* key) const {
    // value() returns an undefined value for an unknown key, so absence needs no separate lookup.
    const QJsonValue value = object_.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tavlen
