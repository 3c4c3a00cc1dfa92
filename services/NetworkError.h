// A failed answer of the rewrite service, as both of its clients report it. The status code and
// the error body's code decide the case; the message is always the service's own text or the
// client's fallback, never one of ours.
#pragma once

#include "model/LocalizedError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlen {

class NetworkError : public LocalizedError {
public:
    enum class Kind { server, paymentRequired, inputTooLarge, invalidResponse };

    static NetworkError server(QString message) { return {Kind::server, std::move(message)}; }
    static NetworkError paymentRequired(QString message) {
        return {Kind::paymentRequired, std::move(message)};
    }
    static NetworkError inputTooLarge(QString message) { return {Kind::inputTooLarge, std::move(message)}; }
    static NetworkError invalidResponse() { return {Kind::invalidResponse, {}}; }

    // The first rule that applies wins: status 402, then the codes "quota_exceeded" and
    // "payment_required", then status 413, then the code "input_too_large", else server.
    static NetworkError from(int statusCode, const std::optional<QString>& code, const QString& message);

    // The error of a failed answer from its body: {"error": {"code": ..., "message": ...}}, whose
    // bytes that are not UTF-8 read as the replacement character. A body
    // that is absent (unreadable or too large) or does not decode gives no code and the message
    // `fallbackPrefix` + status + ".", e.g. "Request failed with status 503.".
    static NetworkError fromFailedResponse(int statusCode, const std::optional<QByteArray>& body,
                                           const QString& fallbackPrefix);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    // The status of the failed answer (a 401 tells a rejected session from a passing outage); none
    // for errors not built from an answer.
    std::optional<int> statusCode() const { return statusCode_; }
    QString errorDescription() const override;

    bool operator==(const NetworkError& other) const {
        return kind_ == other.kind_ && message_ == other.message_;
    }

private:
    NetworkError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    QString message_;
    std::optional<int> statusCode_;
};

}  // namespace tavlen
