// Strict decoding of the service's and the history file's JSON: every required member must be
// present with its JSON type, optional members read as none when absent or null, unknown members
// are ignored. A failure throws DecodingError naming the member's path (e.g. "user.billing.plan").
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "model/LocalizedError.h"

namespace tavlen {

// `description()` says what was wrong where, for logs and tests; the user sees the general text of
// `errorDescription()`.
class DecodingError : public LocalizedError {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, QString path, QString description);

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    const QString& description() const { return description_; }
    QString errorDescription() const override;

private:
    Kind kind_;
    QString path_;
    QString description_;
};

// Parses a whole document; text that is not JSON throws a data-corrupted error.
QJsonValue parseJson(const QByteArray& bytes);

// Reads the members of one JSON object.
class JsonObjectReader {
public:
    // Throws a type mismatch when `value` is not an object.
    JsonObjectReader(const QJsonValue& value, QString path);

    QString string(const char* key) const;
    std::optional<QString> optionalString(const char* key) const;
    // Only whole numbers that fit 64 bits; 1.5 or "3" is a type mismatch.
    qint64 int64(const char* key) const;
    bool boolean(const char* key) const;
    QJsonArray array(const char* key) const;
    // None when the member is absent or null.
    std::optional<QJsonValue> optionalValue(const char* key) const;
    // The member's value; absent throws key-not-found, null throws value-not-found.
    QJsonValue required(const char* key) const;

    QString pathOf(const char* key) const;
    const QString& path() const { return path_; }

private:
    // `value` when it is of the type `isType` tests for; a type mismatch naming `expected` if not.
    QJsonValue ofType(const char* key, const QJsonValue& value, bool (QJsonValue::*isType)() const,
                      const char* expected) const;

    QJsonObject object_;
    QString path_;
};

// Decodes every element of `array` with `decodeElement(value, path)`, in order.
template <typename T, typename Decode>
QList<T> decodeArray(const QJsonArray& array, const QString& path, Decode decodeElement) {
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        result.append(decodeElement(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)));
    }
    return result;
}

// Builds a JSON array from `items` with `encodeElement(item)`.
template <typename T, typename Encode>
QJsonArray encodeArray(const QList<T>& items, Encode encodeElement) {
    QJsonArray result;
    for (const T& item : items) {
        result.append(encodeElement(item));
    }
    return result;
}

}  // namespace tavlen
